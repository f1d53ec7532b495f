// Console output: every text goes to standard output and, in GUI mode, into dummy.txt.
#include <sys/stat.h>

#include "LogTestSupport.h"

namespace logtest {
namespace {

using ConsoleOutput = LogFixture;

// Every kind of console call, with what it prints.
std::string printAll(CScanUtility& utility)
{
    // `expected` grows next to each call, so it holds exactly what the console should show.
    std::string expected;
    utility.writeEventLog("plain");
    expected += "plain";
    utility.writeEventLog(std::string(" more\n"));
    expected += " more\n";
    // A message without arguments given to `writeEventLog` gets no line feed. The same message
    // given to `writeScreenLog` does.
    utility.writeEventLog(msg::IniRead);
    expected += "INI file loaded";
    utility.writeEventLog(msg::ModelClassNumber("COM7"));
    expected += "Port COM7 in use\n";
    utility.writeScreenLog(msg::IniRead);
    expected += "INI file loaded\n";
    utility.writeScreenLog(msg::SectionSelected(2)); // with arguments: no line feed added
    expected += "Reading section 2";
    utility.writeScreenLog(msg::IniSettingsBegin); // no text in the catalogue: an empty line
    expected += "\n";
    utility.writeScreenLog("screen");
    expected += "screen\n";
    utility.writeScreenLog("two ", "texts");
    expected += "two texts\n";
    utility.writeAppLog(0, SEV_INFORMATION, "logged and shown", LOG_SCREEN_AND_FILE);
    expected += "logged and shown\n";
    utility.writeAppLog(0, SEV_INFORMATION, msg::SectionSelected(9), LOG_SCREEN_AND_FILE);
    expected += "Reading section 9\n";
    // A file-only entry adds nothing to the console.
    utility.writeAppLog(0, SEV_INFORMATION, "log only\n", LOG_FILE_ONLY);
    // Level 2 still reaches the console whatever the log's filtering does.
    utility.writeAppLog(2, SEV_INFORMATION, "filtered from the log", LOG_SCREEN_AND_FILE);
    expected += "filtered from the log\n";
    return expected;
}

TEST_F(ConsoleOutput, GuiModeMirrorsEveryConsoleTextInOrder)
{
    config_.setGUIOption(true);
    // The earlier contents must survive: the expected file is this text followed by the console
    // text.
    writeFile("dummy.txt", "left by the front end\n"); // appended to, never truncated
    CScanUtility utility(&config_);
    testing::internal::CaptureStdout();
    const std::string expected = printAll(utility);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), expected);
    EXPECT_EQ(readFile("dummy.txt"), "left by the front end\n" + expected);
}

TEST_F(ConsoleOutput, SideFileIsCreatedForReadAndWrite)
{
    config_.setGUIOption(true);
    // With the umask at 0, the file mode shows exactly what the code asked for. The umask is
    // restored before the checks.
    const mode_t old = umask(0);
    CScanUtility utility(&config_);
    testing::internal::CaptureStdout();
    utility.writeScreenLog("x");
    // The captured text is thrown away; only the file's mode is checked.
    testing::internal::GetCapturedStdout();
    umask(old);
    struct stat st {};
    ASSERT_EQ(stat("dummy.txt", &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0666u);
}

TEST_F(ConsoleOutput, OutsideGuiModeNothingIsMirrored)
{
    CScanUtility utility(&config_);
    testing::internal::CaptureStdout();
    const std::string expected = printAll(utility);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), expected);
    EXPECT_FALSE(fs::exists("dummy.txt"));
}

TEST_F(ConsoleOutput, SideFileThatCannotBeOpenedIsReportedOnTheConsole)
{
    config_.setGUIOption(true);
    // A folder named `dummy.txt` makes opening the file fail. Each write then prints "file not
    // created" right after its own text, without a line feed.
    fs::create_directory("dummy.txt");
    CScanUtility utility(&config_);
    testing::internal::CaptureStdout();
    utility.writeScreenLog("first");
    utility.writeEventLog("second");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "first\nfile not createdsecondfile not created");
}

} // namespace
} // namespace logtest
