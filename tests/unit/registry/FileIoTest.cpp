// Exclusive creation, atomic replacement, bounded reading and whole-or-absent publishing of files.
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
    // The dangling link counts as an existing name, and the checks below make sure its target
    // "nowhere" is not created through it.
    fs::create_symlink(dir.path("nowhere"), dir.path("dangling"));
    for (const char* name : {"existing.bin", "dangling"}) {
        // errno is cleared first, so the EEXIST checked next must come from createFileExclusive
        // itself.
        errno = 0;
        EXPECT_EQ(platform::createFileExclusive(dir.path(name)), nullptr) << name;
        EXPECT_EQ(errno, EEXIST) << name;
        EXPECT_FALSE(platform::writeFileExclusive(dir.path(name), "new", 3)) << name;
    }
    EXPECT_EQ(dir.read("existing.bin"), "keep");
    EXPECT_FALSE(fs::exists(dir.path("nowhere")));

    ASSERT_TRUE(platform::writeFileExclusive(dir.path("fresh.bin"), "abc", 3));
    EXPECT_EQ(dir.read("fresh.bin"), "abc");
    // createFileExclusive hands back an open stream that the caller writes to and must close.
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
    // Owner read and write plus group read are set here so the check after replaceFile can show
    // they survive the replacement.
    fs::permissions(dir.path("data.reg"), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    ASSERT_TRUE(platform::replaceFile(dir.path("data.reg"), "new", 3));
    EXPECT_EQ(dir.read("data.reg"), "new");
    EXPECT_EQ(fs::status(dir.path("data.reg")).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // replaceFile also creates a file that did not exist.
    ASSERT_TRUE(platform::replaceFile(dir.path("created.reg"), "x", 1));
    EXPECT_EQ(dir.read("created.reg"), "x");
    // Exactly two entries, data.reg and created.reg, means no temporary file from either
    // replacement remains.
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

// Input files: only a regular file within its limit is read; nothing blocks on a FIFO or
// reads a device, and the reason names what the file is.
TEST(FileIo, InputFilesAreRegularFilesOfASaneSize)
{
    TempPrefix dir;
    dir.write("plain.ini", "[MISC]\n");
    // 33 bytes is one more than the limit of 32 passed to readInputFile below.
    dir.write("big.ini", std::string(33, 'x'));
    ASSERT_EQ(::mkfifo(dir.path("pipe").c_str(), 0644), 0);
    fs::create_directory(dir.path("folder"));
    fs::create_symlink("/dev/zero", dir.path("zero"));
    fs::create_symlink(dir.path("missing"), dir.path("dangling"));
    fs::create_symlink(dir.path("plain.ini"), dir.path("link"));

    struct Case {
        const char* name;
        platform::FinalLink links;
        bool read;
        const char* reason;
    };
    // On success the reason is empty; otherwise it names the kind of file or the size limit, and a
    // dangling link gives the system's error text. The text is emptied on failure although it
    // started as "stale".
    const Case cases[] = {
        {"plain.ini", platform::FinalLink::Refuse, true, ""},
        {"link", platform::FinalLink::Follow, true, ""},
        {"link", platform::FinalLink::Refuse, false, "a symbolic link, which is not followed"},
        {"big.ini", platform::FinalLink::Follow, false, "larger than 32 bytes"},
        {"pipe", platform::FinalLink::Follow, false, "a named pipe, not a regular file"},
        {"folder", platform::FinalLink::Follow, false, "a folder, not a regular file"},
        {"zero", platform::FinalLink::Follow, false, "a character device, not a regular file"},
        {"dangling", platform::FinalLink::Follow, false, "No such file or directory"},
    };
    for (const Case& c : cases) {
        std::string text = "stale";
        std::string why = "stale";
        EXPECT_EQ(platform::readInputFile(dir.path(c.name), 32, text, &why, c.links), c.read) << c.name;
        EXPECT_EQ(text, c.read ? "[MISC]\n" : "") << c.name;
        EXPECT_EQ(why, c.reason) << c.name;
    }
    // nameTaken counts a dangling link as a taken name, while its missing target is not.
    EXPECT_TRUE(platform::nameTaken(dir.path("dangling")));
    EXPECT_FALSE(platform::nameTaken(dir.path("missing")));
}

// Files appended to by name (the log, the side file) are never reached through a link and
// never a pipe or a device; a dangling link's target is not created.
TEST(FileIo, AppendingRefusesLinksAndSpecialFiles)
{
    TempPrefix dir;
    dir.write("target.log", "kept\n");
    fs::create_symlink(dir.path("target.log"), dir.path("link.log"));
    fs::create_symlink(dir.path("missing.log"), dir.path("dangling.log"));
    ASSERT_EQ(::mkfifo(dir.path("pipe.log").c_str(), 0644), 0);
    // A link to a regular file, a dangling link and a FIFO are all refused with a reason; the
    // link's target keeps its text and missing.log is not created.
    for (const char* name : {"link.log", "dangling.log", "pipe.log"}) {
        std::string why;
        EXPECT_EQ(platform::openForAppend(dir.path(name), &why), nullptr) << name;
        EXPECT_FALSE(why.empty()) << name;
    }
    EXPECT_EQ(dir.read("target.log"), "kept\n");
    EXPECT_FALSE(fs::exists(dir.path("missing.log")));

    // The reason argument can be left out; a plain regular file opens and is appended to, keeping
    // its old text.
    std::FILE* log = platform::openForAppend(dir.path("target.log"));
    ASSERT_NE(log, nullptr);
    std::fputs("more\n", log);
    std::fclose(log);
    EXPECT_EQ(dir.read("target.log"), "kept\nmore\n");
}

// A pending file appears under its name only when published, never over a name taken
// meanwhile, and leaves nothing behind when it is dropped.
TEST(FileIo, PendingFileAppearsWholeOrNotAtAll)
{
    TempPrefix dir;
    const auto entries = [&] {
        std::size_t n = 0;
        for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.dir()))
            ++n;
        return n;
    };
    {
        // Text written to a pending file is not visible under its name, and leaving the scope
        // without publish removes what was written.
        platform::PendingFile dropped(dir.path("pull.bin"));
        ASSERT_NE(dropped.file(), nullptr);
        std::fputs("half", dropped.file());
        EXPECT_FALSE(fs::exists(dir.path("pull.bin")));
    }
    EXPECT_EQ(entries(), 0u) << "an unpublished file is removed";

    {
        platform::PendingFile pull(dir.path("pull.bin"));
        std::fputs("whole", pull.file());
        // A link takes the name between creation and publish, so publish fails with EEXIST, the
        // link stays, its target is not created and the pending file leaves nothing else behind.
        fs::create_symlink(dir.path("elsewhere"), dir.path("pull.bin"));
        errno = 0;
        EXPECT_FALSE(pull.publish());
        EXPECT_EQ(errno, EEXIST);
    }
    EXPECT_TRUE(fs::is_symlink(dir.path("pull.bin")));
    EXPECT_FALSE(fs::exists(dir.path("elsewhere")));
    EXPECT_EQ(entries(), 1u);
    fs::remove(dir.path("pull.bin"));

    {
        platform::PendingFile pull(dir.path("pull.bin"));
        std::fputs("whole", pull.file());
        // Once published, the file holds all its text and is the only entry in the folder.
        EXPECT_TRUE(pull.publish());
    }
    EXPECT_EQ(dir.read("pull.bin"), "whole");
    EXPECT_EQ(entries(), 1u);
}
