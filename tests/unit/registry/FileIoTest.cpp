// Exclusive creation and atomic replacement of files.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <sys/stat.h>

#include "support/TempPrefix.h"
#include "platform/fileio.h"
#include "platform/inputfile.h"

namespace fs = std::filesystem;

TEST(FileIo, ExclusiveCreationNeverReplacesWhatIsThere)
{
    TempPrefix dir;
    dir.write("existing.bin", "keep");
    fs::create_symlink(dir.path("nowhere"), dir.path("dangling"));
    for (const char* name : {"existing.bin", "dangling"}) {
        errno = 0;
        EXPECT_EQ(platform::createFileExclusive(dir.path(name)), nullptr) << name;
        EXPECT_EQ(errno, EEXIST) << name;
        EXPECT_FALSE(platform::writeFileExclusive(dir.path(name), "new", 3)) << name;
    }
    EXPECT_EQ(dir.read("existing.bin"), "keep");
    EXPECT_FALSE(fs::exists(dir.path("nowhere")));

    ASSERT_TRUE(platform::writeFileExclusive(dir.path("fresh.bin"), "abc", 3));
    EXPECT_EQ(dir.read("fresh.bin"), "abc");
    std::FILE* f = platform::createFileExclusive(dir.path("stream.bin"));
    ASSERT_NE(f, nullptr);
    std::fputs("xyz", f);
    std::fclose(f);
    EXPECT_EQ(dir.read("stream.bin"), "xyz");
}

TEST(FileIo, ReplacementKeepsPermissionsAndLeavesNoTemporaryFile)
{
    TempPrefix dir;
    dir.write("data.reg", "old content that is longer");
    fs::permissions(dir.path("data.reg"), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    ASSERT_TRUE(platform::replaceFile(dir.path("data.reg"), "new", 3));
    EXPECT_EQ(dir.read("data.reg"), "new");
    EXPECT_EQ(fs::status(dir.path("data.reg")).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    ASSERT_TRUE(platform::replaceFile(dir.path("created.reg"), "x", 1));
    EXPECT_EQ(dir.read("created.reg"), "x");
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.dir()))
        ++files;
    EXPECT_EQ(files, 2U);

    EXPECT_FALSE(platform::replaceFile(dir.path("no/such/folder/file"), "x", 1));
    std::vector<std::uint8_t> bytes;
    EXPECT_FALSE(platform::readInputFile(dir.path("absent"), 16, bytes));
    EXPECT_TRUE(platform::isWritableFile(dir.path("data.reg")));
    EXPECT_FALSE(platform::isWritableFile(dir.path("absent")));
}
