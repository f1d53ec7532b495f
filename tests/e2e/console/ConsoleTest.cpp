// Runs the real console program in a fresh working directory with the shipped catalogue and
// checks what a technician sees: screen, log file, events and exit status.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "support/Files.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

using testsupport::lines;
using testsupport::readFile;
using testsupport::writeFile;

// Replaces the value of KEY= in an INI text (the first such line).
std::string withValue(std::string ini, const std::string& key, const std::string& value)
{
    // The key goes into the pattern as regex text. "(^|\n)" keeps matches to whole lines, because
    // ^ without multiline matches only at the start of the text, and $1 puts the newline back.
    // Only the first match is rewritten, and with no KEY= line the text comes back unchanged.
    // Example: "A=1\nCOMPORT=4\n" with COMPORT and 0 gives "A=1\nCOMPORT=0\n".
    const std::regex line("(^|\n)" + key + "=[^\n]*");
    return std::regex_replace(ini, line, "$1" + key + "=" + value, std::regex_constants::format_first_only);
}

// screen holds standard output and standard error merged in the order the program wrote them;
// exitCode stays -1 when the program did not end through a normal exit.
struct RunResult {
    int exitCode = -1;
    std::string screen;
};

class ConsoleTest : public ::testing::Test {
protected:
    // Runs before each test in a fresh temporary folder: the shipped catalogue, its schema and the
    // INI are copied in, and prefix is the folder handed to the program as QLXKV_PREFIX, under
    // which the tests read the event log and place a registry store.
    void SetUp() override
    {
        dir_ = temp_.path();
        fs::create_directories(dir_ / "prefix");
        for (const char* name : {"kvmsgs.xml", "kvmsgs.xsd", "qlxflash.ini"})
            fs::copy_file(fs::path(QLXKV_DATA_DIR) / name, dir_ / name);
        // Only the console program's own behaviour is under test: no port is found.
        writeIni(withValue(readFile(dir_ / "qlxflash.ini"), "COMPORT", "0"));
    }

    void writeIni(const std::string& text) { writeFile(dir_ / "qlxflash.ini", text); }
    std::string ini() { return readFile(dir_ / "qlxflash.ini"); }

    // Builds one shell line: cd into the working folder, set the two environment variables for
    // this run only, and cap it with timeout at 60 seconds, so a hung program ends with timeout's
    // own exit status rather than blocking the test. Each argument is put in single quotes so it
    // reaches the program as one word, and 2>&1 sends errors down the same pipe.
    RunResult run(const std::vector<std::string>& args)
    {
        std::string command = "cd '" + dir_.string() + "' && QLXKV_PREFIX='" + (dir_ / "prefix").string() +
                              "' QLXKV_SLEEP_SCALE=0 timeout 60 '" QLXKVFLASH_PROGRAM "'";
        for (const std::string& a : args)
            command += " '" + a + "'";
        command += " 2>&1";
        RunResult result;
        FILE* pipe = ::popen(command.c_str(), "r");
        char buffer[4096];
        std::size_t n = 0;
        // fread returns 0 only at end of file, so the loop waits until the program and the shell
        // have closed their output.
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            result.screen.append(buffer, n);
        const int status = ::pclose(pipe);
        // pclose yields a wait status; a run killed by a signal has no exit code and is reported
        // as -1.
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return result;
    }

    // Returns the first .log file the directory listing yields, or an empty string when the run
    // wrote none; the log name carries the date, so several runs in one test on one day share a
    // file.
    std::string log()
    {
        for (const auto& entry : fs::directory_iterator(dir_))
            if (entry.path().extension() == ".log")
                return readFile(entry.path());
        return {};
    }
    std::vector<std::string> events() { return lines(readFile(dir_ / "prefix" / "eventlog" / "Application.jsonl")); }
    // Matches the exact JSON spelling "eventId":"<id>" as a substring of each line of the
    // JSON-lines event log, so a writer that puts spaces around the colon would not be found.
    bool anyEvent(const std::string& eventId)
    {
        for (const std::string& e : events())
            if (e.find("\"eventId\":\"" + eventId + "\"") != std::string::npos)
                return true;
        return false;
    }

    testsupport::TempDir temp_{"qlxkv-console"};
    fs::path dir_;
};

// The banner must show the version and build lines, closed by a line of 41 stars, and the INI load
// message must come before the first "-s", which stands for the usage text. 0xC0000006 is the
// failure event checked in the missing-INI test, and 0x40000001 must be recorded even for help.
TEST_F(ConsoleTest, HelpShowsBannerIniLoadAndHelpLinesAndExitsZero)
{
    const RunResult r = run({"-h"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.screen.find("Version      : 3.0.0.6\nBuild Date   : "), std::string::npos) << r.screen;
    EXPECT_NE(r.screen.find("Build Number : 49\n" + std::string(41, '*') + "\n"), std::string::npos);
    const auto load = r.screen.find("qlxflash.ini read successfully");
    const auto usage = r.screen.find("-s");
    ASSERT_NE(load, std::string::npos);
    ASSERT_NE(usage, std::string::npos);
    EXPECT_LT(load, usage);
    // Help does nothing else: no port count, no report.
    EXPECT_EQ(r.screen.find("Number of ComPorts"), std::string::npos);
    EXPECT_FALSE(anyEvent("0x00000005"));
    EXPECT_FALSE(anyEvent("0xC0000006"));
    EXPECT_TRUE(anyEvent("0x40000001"));
    // The working folder's catalogue wins over an installed one, and the log says which was read.
    EXPECT_NE(log().find("INFORMATION   Message catalogue: kvmsgs.xml\n"), std::string::npos) << log();
}

// An unknown option is not a failed run: exit status 0, its message both on screen and at ERROR
// level in the log, and neither an error report nor a success line.
TEST_F(ConsoleTest, UnknownOptionLogsItsMessageAndExitsZeroWithoutReport)
{
    const RunResult r = run({"-x"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.screen.find("Unknown option"), std::string::npos) << r.screen;
    EXPECT_NE(log().find("ERROR         Unknown option"), std::string::npos) << log();
    EXPECT_EQ(r.screen.find("Error code"), std::string::npos);
    EXPECT_EQ(r.screen.find("completed successfully"), std::string::npos);
    EXPECT_FALSE(anyEvent("0x00000005"));
    EXPECT_FALSE(anyEvent("0xC0000006"));
}

// -g after -h marks a run for the front end: the text of the earlier dummy.txt must be gone from
// the side file, and the log records its deletion.
TEST_F(ConsoleTest, GuiMarkerReplacesALeftoverSideFileWithTheRunsScreenOutput)
{
    writeFile(dir_ / "dummy.txt", "output of an earlier run\n");
    const RunResult r = run({"-h", "-g"});
    EXPECT_EQ(r.exitCode, 0);
    const std::string side = readFile(dir_ / "dummy.txt");
    EXPECT_EQ(side.find("earlier run"), std::string::npos);
    // Everything the screen showed from the INI load on is mirrored, in order.
    const std::string fromLoad = r.screen.substr(r.screen.find("qlxflash.ini read successfully"));
    EXPECT_NE(side.find(fromLoad), std::string::npos) << side;
    EXPECT_NE(log().find("Successfully deleted dummy file for DovarIVA"), std::string::npos);
}

// With no other option, -g is reported as unknown and no side file is created.
TEST_F(ConsoleTest, GuiMarkerAloneIsAnUnknownOption)
{
    const RunResult r = run({"-g"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.screen.find("Unknown option"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir_ / "dummy.txt"));
}

// Removing the INI stops the run before any port work; 8 is the exit status, the number in the
// screen report and the second event string.
TEST_F(ConsoleTest, MissingIniIsReportedWithCodeEightEverywhere)
{
    fs::remove(dir_ / "qlxflash.ini");
    const RunResult r = run({});
    EXPECT_EQ(r.exitCode, 8);
    EXPECT_NE(r.screen.find("Failed while Processing QLXKVFlash.ini File\nError code = 8.\n"
                            "Error description = Cannot open INI.\n"),
              std::string::npos)
        << r.screen;
    const std::string logText = log();
    EXPECT_NE(logText.find("ERROR         Error code = 8."), std::string::npos) << logText;
    EXPECT_NE(logText.find("ERROR         Error description = Cannot open INI."), std::string::npos);
    // All three conditions must hold on the same event line: the failure event, its error type,
    // and the strings program name, code and description, the description without its final
    // period.
    bool failureEvent = false;
    for (const std::string& e : events())
        if (e.find("\"eventId\":\"0xC0000006\"") != std::string::npos &&
            e.find("\"type\":\"error\"") != std::string::npos &&
            e.find("\"strings\":[\"QLXKVFlash\",\"8\",\"Cannot open INI\"]") != std::string::npos)
            failureEvent = true;
    EXPECT_TRUE(failureEvent) << readFile(dir_ / "prefix" / "eventlog" / "Application.jsonl");
}

// One broken configuration. exitCode is both the expected exit status and the number in the
// screen's "Error code = n." line. description is only the start of the text after "Error
// description = " and may be empty to check that prefix alone. logged is any substring of the log.
struct BrokenSetup {
    const char* name;
    const char* key;   // key whose value changes; nullptr: `value` is a line put before the first header
    const char* value;
    int exitCode;
    const char* description; // on screen after "Error description = "
    const char* logged;      // in the log: why
};

// Names the case in test listings and failure reports.
void PrintTo(const BrokenSetup& c, std::ostream* os)
{
    *os << c.name;
}

class BrokenSetupTest : public ConsoleTest, public ::testing::WithParamInterface<BrokenSetup> {};

// A broken INI or catalogue stops the run with its code and a description a technician can
// act on, even when the failure comes before the INI's LANGUAGE line is read.
TEST_P(BrokenSetupTest, StopsWithItsCodeAndSaysWhy)
{
    // The two named cases are tested before the key, because both have a null key; in any other
    // order they would fall into the last branch and only prepend an empty line. The LANGUAGE
    // removal pattern needs a newline in front, so it drops every such line except one at the very
    // start of the file.
    const BrokenSetup& c = GetParam();
    if (std::string(c.name) == "CatalogueNotWellFormed")
        writeFile(dir_ / "kvmsgs.xml", "<kvmessages><language langcode=\"ENU\">");
    else if (std::string(c.name) == "LanguageLineRemoved")
        writeIni(std::regex_replace(ini(), std::regex("\nLANGUAGE=[^\n]*"), ""));
    else if (c.key != nullptr)
        writeIni(withValue(ini(), c.key, c.value));
    else
        writeIni(std::string(c.value) + "\n" + ini());
    const RunResult r = run({});
    EXPECT_EQ(r.exitCode, c.exitCode) << r.screen;
    // Example: MsgWaitAboveRange expects "Error code = 6.\nError description = The [MISC] section
    // of qlxflash.ini is not valid" somewhere on screen.
    EXPECT_NE(r.screen.find("Error code = " + std::to_string(c.exitCode) + ".\nError description = " + c.description),
              std::string::npos)
        << r.screen;
    EXPECT_NE(log().find(c.logged), std::string::npos) << log();
    EXPECT_TRUE(anyEvent("0xC0000006"));
}

// The name generator turns each case's name into its test name, so the names must be unique and
// made only of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, BrokenSetupTest,
    ::testing::Values(
        // The section's own message is in the log even though LANGUAGE stands below the failing line.
        BrokenSetup{"MsgWaitAboveRange", "MSGWAIT", "181", 6, "The [MISC] section of qlxflash.ini is not valid",
                    "ERROR         Error in [MISC] of qlxflash.ini"},
        BrokenSetup{"KeyBeforeAnyHeader", nullptr, "BAUD=9600", 32, "qlxflash.ini is not valid: a key line stands",
                    "Error code = 32."},
        BrokenSetup{"PushFileModeNotYesNo", "PUSHFILEMODE", "x", 4, "The flash section ([FLASHIDnn]) of qlxflash.ini",
                    "ERROR         Error in a flash section ([FLASHIDnn])"},
        BrokenSetup{"UnknownPortType", "PORTTYPE", "RS-485", 50, "", "Error code = 50."},
        BrokenSetup{"LanguageEmpty", "LANGUAGE", "", 6, "qlxflash.ini: the [MISC] section is wrong", "LANGUAGE"},
        BrokenSetup{"LanguageLineRemoved", nullptr, "", 32, "Invalid INI file", "Error code = 32."},
        BrokenSetup{"LanguageNotInCatalogue", "LANGUAGE", "XYZ", 67, "The message catalogue has no texts",
                    "Error code = 67."},
        BrokenSetup{"CatalogueNotWellFormed", nullptr, "", 66, "The message catalogue kvmsgs.xml is missing",
                    "Error code = 66."}),
    [](const ::testing::TestParamInfo<BrokenSetup>& param) { return std::string(param.param.name); });

// -x keeps the run short; reaching the port count line shows that the lower-case port type passed
// the INI checks.
TEST_F(ConsoleTest, LowerCasePortTypeSelectsTheSameCommandSet)
{
    writeIni(withValue(ini(), "PORTTYPE", "rs-232"));
    const RunResult r = run({"-x"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.screen.find("Number of ComPorts"), std::string::npos) << r.screen;
}

// COMPORT 0 together with an empty serial-port map leaves no port at all; the run must end with 1
// after printing a count of 0.
TEST_F(ConsoleTest, NoPortToTryFailsWithCodeOneInsteadOfAnEmptyIdentification)
{
    // COMPORT 0 and a registry store whose serial-port map is empty.
    writeFile(dir_ / "prefix" / "system.reg",
              "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\HARDWARE\\DEVICEMAP\\SERIALCOMM]\n");
    const RunResult r = run({});
    EXPECT_EQ(r.exitCode, 1) << r.screen;
    EXPECT_NE(r.screen.find("Number of ComPorts 0 "), std::string::npos) << r.screen;
    EXPECT_NE(r.screen.find("Error code = 1."), std::string::npos);
}

// Two values under the serial-port key give a count of 2, and the printed count is followed by a
// space before the newline.
TEST_F(ConsoleTest, PortCountComesFromTheRegistryStoreWhenItHoldsTheSerialPortMap)
{
    writeFile(dir_ / "prefix" / "system.reg",
              "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\HARDWARE\\DEVICEMAP\\SERIALCOMM]\n"
              "\"\\\\Device\\\\Serial0\"=\"COM7\"\n\"\\\\Device\\\\Serial1\"=\"COM9\"\n");
    const RunResult r = run({"-x"});
    EXPECT_NE(r.screen.find("Number of ComPorts 2 \n"), std::string::npos) << r.screen;
}

// Both runs write to the same folder on the same day, so they append to one log. Its name has a
// day without a leading zero, a month abbreviation and a four-digit year.
TEST_F(ConsoleTest, LogHasItsDatedNameBannerOnceAndTheIniCopyBetweenItsMarkers)
{
    run({"-x"});
    run({"-x"});
    std::string logName;
    for (const auto& entry : fs::directory_iterator(dir_))
        if (entry.path().extension() == ".log")
            logName = entry.path().filename().string();
    EXPECT_TRUE(std::regex_match(logName, std::regex("QLX-[1-9][0-9]?-(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)-"
                                                     "[0-9]{4}\\.log")))
        << logName;
    const std::string text = log();
    // One banner per run: two runs, two banners.
    const std::string stars(92, '*');
    std::size_t banners = 0;
    // A fresh search from pos + 1 cannot match a banner line of exactly 92 stars again, so each
    // banner is counted once.
    for (auto pos = text.find(stars); pos != std::string::npos; pos = text.find(stars, pos + 1))
        ++banners;
    EXPECT_EQ(banners, 2u);
    // Every other non-empty line must have its date, time and level in fixed columns, with the
    // level padded to 11 characters and three spaces between fields.
    const std::regex lineLayout("[1-9][0-9]?-[A-Z][a-z]{2}-[0-9]{4}   [0-9]{2}:[0-9]{2}:[0-9]{2}   "
                                "(INFORMATION|WARNING    |ERROR      )   .*");
    for (const std::string& line : lines(text)) {
        if (!line.empty() && line != stars) {
            EXPECT_TRUE(std::regex_match(line, lineLayout)) << line;
        }
    }
    const auto start = text.find("Settings of qlxflash.ini:");
    const auto copied = text.find("INFORMATION   PORTTYPE=RS-232");
    const auto end = text.find("End of the settings of qlxflash.ini");
    ASSERT_NE(copied, std::string::npos);
    // If the start marker is missing, find returns npos, the largest size_t, and this comparison
    // fails.
    EXPECT_LT(start, copied);
    EXPECT_LT(copied, end);
    // An INI line beginning with "// " must not appear as logged text.
    EXPECT_EQ(text.find("INFORMATION   // "), std::string::npos) << "comment lines are not copied";
}

} // namespace
