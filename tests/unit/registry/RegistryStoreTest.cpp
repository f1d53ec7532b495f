// The registry as the engine sees it: the store file under the prefix, its writes, and the
// store's precedence over the live view; the OS version stand-in on top of it.
#include <gtest/gtest.h>

#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

#include "support/TempPrefix.h"
#include "platform/osversion.h"
#include "platform/registry.h"

namespace reg = platform::reg;

// Each TempPrefix points QLXKV_PREFIX at a fresh empty folder, so every test starts without a
// system.reg and the store file is read from that folder.
TEST(RegistryStore, WritesLandInARegedit4FileThatReadsBack)
{
    TempPrefix prefix;
    const std::string key = "SOFTWARE\\Test\\Values";
    ASSERT_TRUE(reg::setString(key, "Name", "C:\\path \"quoted\""));
    ASSERT_TRUE(reg::setDword(key, "Number", 7));
    ASSERT_TRUE(reg::setMultiString(key, "List", {"EdgeSer\\hub", "second"}));
    ASSERT_TRUE(reg::setBinary(key, "Addr", {1, 0, 0, 0, 0, 0, 0, 2}));
    // "Number" and "number" name one value, so this write replaces 7. The file then shows 00000008
    // and the key holds four values, not five.
    ASSERT_TRUE(reg::setDword(key, "number", 8)); // same value, other case: replaced

    const std::string file = prefix.read("system.reg");
    // rfind at position 0 checks only that the file begins with the REGEDIT4 header.
    EXPECT_EQ(file.rfind("REGEDIT4\n", 0), 0U);
    // Paths given to reg without a root are written under HKEY_LOCAL_MACHINE.
    EXPECT_NE(file.find("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Test\\Values]\n"), std::string::npos);
    EXPECT_NE(file.find("\"Number\"=dword:00000008\n"), std::string::npos);

    // Key paths are matched without regard to case, and so are the value names read below ("name",
    // "NUMBER").
    const auto opened = reg::openKey("software\\test\\VALUES");
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->values().size(), 4U);
    EXPECT_EQ(opened->text("name"), "C:\\path \"quoted\"");
    EXPECT_EQ(opened->dword("NUMBER"), 8U);
    EXPECT_EQ(opened->text("List"), "EdgeSer\\hub"); // a multi-string read as text: its first string
    EXPECT_EQ(opened->value("Addr")->bytes.size(), 8U);
    // A typed reader gives an empty result when the value has another type: a string is not read
    // as a dword, nor a dword as text.
    EXPECT_FALSE(opened->dword("Name"));
    EXPECT_FALSE(opened->text("Number"));
    const auto parent = reg::openKey("SOFTWARE\\Test");
    ASSERT_TRUE(parent);
    // The parent has no values of its own, but it lists the child that the write created along the
    // path.
    EXPECT_EQ(parent->subkeyNames(), std::vector<std::string>{"Values"});
    // An empty problem string means the store file was read without error.
    EXPECT_EQ(reg::storeProblem(), "");
}

TEST(RegistryStore, DeletesOnlyWhatTheStoreHolds)
{
    TempPrefix prefix;
    ASSERT_TRUE(reg::setString("A\\B\\C", "v", "1"));
    // Deleting fails for a key that still has subkeys and for a key that does not exist. The value
    // name "V" below still matches "v".
    EXPECT_FALSE(reg::deleteKey("A\\B")) << "a key with subkeys stays";
    EXPECT_FALSE(reg::deleteKey("A\\B\\Missing"));
    EXPECT_FALSE(reg::deleteValue("A\\B\\C", "absent"));
    EXPECT_TRUE(reg::deleteValue("A\\B\\C", "V"));
    EXPECT_TRUE(reg::deleteKey("a\\b\\c"));
    // Removing C leaves B in place, even though B is now empty.
    EXPECT_FALSE(reg::openKey("A\\B\\C"));
    EXPECT_TRUE(reg::openKey("A\\B"));
    // SERIALCOMM comes from the live view, not the store, so it cannot be deleted.
    EXPECT_FALSE(reg::deleteKey("HARDWARE\\DEVICEMAP\\SERIALCOMM")) << "the live view cannot be deleted";
    EXPECT_FALSE(reg::createKey(""));
}

TEST(RegistryStore, MalformedFileIsReportedReadAsEmptyAndNeverOverwritten)
{
    TempPrefix prefix;
    // "dword:zz" has no hex digits, so parsing fails on the third line.
    const std::string broken = "REGEDIT4\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Kept]\n\"x\"=dword:zz\n";
    prefix.write("system.reg", broken);
    EXPECT_FALSE(reg::openKey("SOFTWARE\\Kept"));
    EXPECT_NE(reg::storeProblem().find("line 3"), std::string::npos) << reg::storeProblem();
    // While the file is malformed, writes are refused and the file stays byte for byte as it was.
    EXPECT_FALSE(reg::setDword("SOFTWARE\\New", "x", 1));
    EXPECT_EQ(prefix.read("system.reg"), broken);
    // The live view is still there.
    EXPECT_TRUE(reg::openKey("HARDWARE\\DEVICEMAP\\SERIALCOMM"));
}

TEST(RegistryStore, StoreKeyWinsOverTheLiveSerialPortMap)
{
    TempPrefix prefix;
    std::filesystem::create_directories(prefix.path("dosdevices"));
    // The live serial map is built from links under dosdevices: com250 appears as value
    // \DosDevices\com250 with text COM250.
    std::filesystem::create_symlink("/dev/null", prefix.path("dosdevices/com250"));
    const auto live = reg::openKey("HARDWARE\\DEVICEMAP\\SERIALCOMM");
    ASSERT_TRUE(live);
    EXPECT_EQ(live->text("\\DosDevices\\com250"), "COM250");

    // Once the store holds its own SERIALCOMM key, that key replaces the live one entirely. Only
    // the two stored values are seen, in file order, and com250 is gone.
    prefix.write("system.reg", "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\HARDWARE\\DEVICEMAP\\SERIALCOMM]\n"
                               "\"\\\\Device\\\\Serial0\"=\"COM1\"\n\"\\\\Device\\\\Serial1\"=\"COM2\"\n");
    const auto held = reg::openKey("HARDWARE\\DEVICEMAP\\SERIALCOMM");
    ASSERT_TRUE(held);
    ASSERT_EQ(held->values().size(), 2U);
    EXPECT_EQ(held->values()[0].text, "COM1");
    EXPECT_EQ(held->values()[1].text, "COM2");
    const auto devicemap = reg::openKey("HARDWARE\\DEVICEMAP");
    ASSERT_TRUE(devicemap);
    // SERIALCOMM is listed once, although both the store and the live view supply it.
    EXPECT_EQ(devicemap->subkeyNames(), std::vector<std::string>{"SERIALCOMM"});
}

TEST(RegistryStore, ConcurrentWritersKeepEachOthersValues)
{
    TempPrefix prefix;
    constexpr int kWriters = 3;
    constexpr int kValuesEach = 15;
    std::vector<pid_t> children;
    // Each of three forked children writes 15 value names of the form w<w>v<i> into one key. A
    // child exits with 1 if any of its writes failed.
    for (int w = 0; w < kWriters; ++w) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            bool ok = true;
            for (int i = 0; i < kValuesEach; ++i)
                ok = reg::setDword("SOFTWARE\\Race", "w" + std::to_string(w) + "v" + std::to_string(i),
                                   static_cast<std::uint32_t>(i)) && ok;
            // _exit ends the child at once, without the atexit handlers, static destructors or
            // stdio flushes it inherited from the test process.
            _exit(ok ? 0 : 1);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const auto key = reg::openKey("SOFTWARE\\Race");
    ASSERT_TRUE(key);
    // All 45 values must be present. A writer that replaced the file with only its own view would
    // lose the other writers' values.
    EXPECT_EQ(key->values().size(), static_cast<std::size_t>(kWriters * kValuesEach));
    // No temporary file is left beside the store.
    for (const auto& entry : std::filesystem::directory_iterator(prefix.dir()))
        EXPECT_TRUE(entry.path().filename() == "system.reg" || entry.path().filename() == "system.reg.lock")
            << entry.path();
}

TEST(OsVersion, ReportsXpUnlessTheStoreNamesAnother)
{
    TempPrefix prefix;
    platform::OsVersionInfo info;
    // With an empty store, getVersionEx reports platform 2, version 5.1.
    ASSERT_TRUE(platform::getVersionEx(info, true));
    EXPECT_EQ(info.platformId, 2U);
    EXPECT_EQ(info.majorVersion, 5U);
    EXPECT_EQ(info.minorVersion, 1U);

    ASSERT_TRUE(reg::setDword(platform::kOsVersionKey, "PlatformId", 1));
    // With only PlatformId stored, the key lacks MajorVersion and MinorVersion, and the read fails
    // rather than returning the defaults.
    EXPECT_FALSE(platform::getVersionEx(info, true)) << "an incomplete key makes the version unreadable";
    ASSERT_TRUE(reg::setDword(platform::kOsVersionKey, "MajorVersion", 4));
    ASSERT_TRUE(reg::setDword(platform::kOsVersionKey, "MinorVersion", 10));
    ASSERT_TRUE(platform::getVersionEx(info, false));
    EXPECT_EQ(info.platformId, 1U);
    EXPECT_EQ(info.majorVersion, 4U);
    EXPECT_EQ(info.minorVersion, 10U);
    ASSERT_TRUE(reg::setString(platform::kOsVersionKey, "MinorVersion", "10"));
    // Once MinorVersion is stored as the string "10", the read fails: text is not converted to a
    // dword.
    EXPECT_FALSE(platform::getVersionEx(info, true)) << "a value of the wrong type is unreadable";
}

TEST(RegistryStore, RemovalLineHidesALiveKeyAndSurvivesWrites)
{
    TempPrefix prefix;
    ASSERT_TRUE(reg::openKey("HARDWARE\\DEVICEMAP\\SERIALCOMM"));
    // A [-KEY] line in the store hides the live key and every path below it.
    prefix.write("system.reg", "REGEDIT4\n\n[-HKEY_LOCAL_MACHINE\\HARDWARE\\DEVICEMAP\\SERIALCOMM]\n");
    EXPECT_FALSE(reg::openKey("HARDWARE\\DEVICEMAP\\SERIALCOMM"));
    EXPECT_FALSE(reg::openKey("hardware\\devicemap\\serialcomm\\below"));
    const auto devicemap = reg::openKey("HARDWARE\\DEVICEMAP");
    ASSERT_TRUE(devicemap);
    // DEVICEMAP itself stays, but it no longer lists any subkeys.
    EXPECT_TRUE(devicemap->subkeyNames().empty());

    // A write rewrites the whole file. The removal line must be carried into the new text, or
    // SERIALCOMM would reappear.
    ASSERT_TRUE(reg::setDword("SOFTWARE\\Other", "x", 1));
    EXPECT_FALSE(reg::openKey("HARDWARE\\DEVICEMAP\\SERIALCOMM")) << "the removal line is written back";
    EXPECT_TRUE(reg::openKey("SOFTWARE\\Other"));
}
