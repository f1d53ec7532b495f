// The application log file: its name and place, the banner, levels, line endings, rotation,
// a log that cannot be opened and the line length limit.
#include <iterator>
#include <regex>
#include <set>

#include "LogTestSupport.h"
#include "engine/util/BuildInfo.h"

namespace logtest {
namespace {

// Time stamp, then severity, blanks and text: captures what follows the stamp.
const std::regex kStampedLine(R"(^([0-9]{1,2}-[A-Z][a-z]{2}-[0-9]{4}   [0-9]{2}:[0-9]{2}:[0-9]{2}   )(.*)$)");

// What follows the time stamp on each time-stamped line of the log, banner lines skipped.
std::vector<std::string> bodies(const std::string& log)
{
    std::vector<std::string> out;
    for (const std::string& line : lines(log)) {
        std::smatch m;
        if (std::regex_match(line, m, kStampedLine)) {
            const std::string body = m[2];
            if (body.rfind("INFORMATION   Version", 0) != 0 && body.rfind("INFORMATION   Build", 0) != 0)
                out.push_back(body);
        }
    }
    return out;
}

std::set<std::string> regularFiles(const fs::path& dir)
{
    std::set<std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        if (entry.is_regular_file())
            out.insert(fs::relative(entry.path(), dir).string());
    }
    return out;
}

using LogFile = LogFixture;

TEST_F(LogFile, NameAndBackupFollowLogPathAndLogFileName)
{
    struct Case {
        const char* label;
        const char* logPath;   // nullptr: not given
        bool absolute;         // logPath is taken below the case's folder as an absolute path
        const char* fileName;  // nullptr: the dated default name
        const char* extension; // nullptr: the default ".log"
        std::string log;       // relative to the case's folder; "%D" is the default name
        std::string backup;
    };
    const Case cases[] = {
        {"default", nullptr, false, nullptr, nullptr, "%D.log", "%D.bak"},
        {"relative path", "logs", false, nullptr, nullptr, "logs/%D.log", "logs/%D.bak"},
        {"empty path", "", false, nullptr, nullptr, "%D.log", "%D.bak"},
        {"run.txt", nullptr, false, "run", ".txt", "run.txt", "run.bak"},
        {"absolute path, name only", "abs", true, "run", nullptr, "abs/run.log", "abs/run.bak"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const fs::path work = dir_ / c.label;
        fs::create_directories(work / "logs");
        fs::create_directories(work / "abs");
        fs::current_path(work);

        CConfigParam config;
        const std::string logPath = c.logPath == nullptr ? "" : c.absolute ? (work / c.logPath).string() : c.logPath;
        config.getMiscParam()->setLogPath(c.logPath != nullptr ? logPath.c_str() : nullptr);
        config.getMiscParam()->setFilename(c.fileName);
        if (c.extension != nullptr)
            config.getMiscParam()->setLogfileExtension(c.extension);
        config.getMiscParam()->setMaxLogfileSize(1); // the second line rotates the first away
        const std::time_t before = std::time(nullptr);
        {
            CScanUtility utility(&config);
            ASSERT_EQ(utility.writeAppLog(0, SEV_INFORMATION, "first line\n", LOG_FILE_ONLY), 0);
            ASSERT_EQ(utility.writeAppLog(0, SEV_INFORMATION, "second line\n", LOG_FILE_ONLY), 0);
        }
        const std::time_t after = std::time(nullptr);

        // A run across midnight may carry either date.
        bool matched = false;
        for (const std::time_t when : {before, after}) {
            auto expand = [&](std::string name) {
                if (const auto at = name.find("%D"); at != std::string::npos)
                    name.replace(at, 2, "QLX-" + englishDate(when));
                return name;
            };
            const std::string log = expand(c.log);
            const std::string backup = expand(c.backup);
            if (!fs::exists(log))
                continue;
            matched = true;
            EXPECT_NE(readFile(log).find("second line"), std::string::npos);
            EXPECT_EQ(readFile(log).find("first line"), std::string::npos);
            EXPECT_NE(readFile(backup).find("first line"), std::string::npos);
            EXPECT_EQ(regularFiles(work), (std::set<std::string>{log, backup}));
        }
        EXPECT_TRUE(matched) << "no log under the expected name";
        fs::current_path(dir_);
    }
}

TEST_F(LogFile, BannerPrecedesTheFirstLineOfEachRunOnly)
{
    config_.getMiscParam()->setFilename("run");
    testing::internal::CaptureStdout();
    {
        CScanUtility utility(&config_);
        ASSERT_EQ(utility.writeAppLog(0, SEV_ERROR, "first", LOG_SCREEN_AND_FILE), 0);
        ASSERT_EQ(utility.writeAppLog(0, SEV_WARNING, "second", LOG_SCREEN_AND_FILE), 0);
    }
    {
        CScanUtility nextRun(&config_);
        ASSERT_EQ(nextRun.writeAppLog(0, SEV_INFORMATION, "next run", LOG_SCREEN_AND_FILE), 0);
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "first\nsecond\nnext run\n");
    const std::vector<std::string> all = lines(readFile("run.log"));
    ASSERT_EQ(all.size(), 11u);
    const std::string stars(92, '*');
    const std::string date = std::string("Build Date   : ") + buildinfo::buildDate() + " " + buildinfo::buildTime();
    const std::vector<std::string> expectedBodies = {
        "",
        "INFORMATION   Version      : 3.0.0.6",
        "INFORMATION   " + date,
        "INFORMATION   Build Number : 49",
        "ERROR         first",
        "WARNING       second",
        "",
        "INFORMATION   Version      : 3.0.0.6",
        "INFORMATION   " + date,
        "INFORMATION   Build Number : 49",
        "INFORMATION   next run",
    };
    for (std::size_t i = 0; i < all.size(); ++i) {
        SCOPED_TRACE(all[i]);
        if (i == 0 || i == 6) {
            EXPECT_EQ(all[i], stars);
            continue;
        }
        std::smatch m;
        ASSERT_TRUE(std::regex_match(all[i], m, kStampedLine));
        EXPECT_EQ(m[2].str(), expectedBodies[i]);
    }
}

TEST_F(LogFile, LevelAboveTraceLevelReachesTheConsoleOnly)
{
    struct Case {
        std::uint16_t traceLevel;
        std::uint16_t level;
        bool logged;
    };
    const Case cases[] = {
        {0, 0, true}, {0, 1, false}, {0, 2, false}, {1, 1, true},
        {1, 2, false}, {2, 2, true}, {2, 0, true}, {1, 0xFFFF, false},
    };
    config_.getMiscParam()->setFilename("run");
    testing::internal::CaptureStdout();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        config_.getMiscParam()->setTraceLevel(cases[i].traceLevel);
        CScanUtility utility(&config_);
        const std::string n = std::to_string(i);
        EXPECT_EQ(utility.writeAppLog(cases[i].level, SEV_INFORMATION, "screen-" + n, LOG_SCREEN_AND_FILE), 0);
        EXPECT_EQ(utility.writeAppSameLog(cases[i].level, "same-" + n + "\n"), 0);
    }
    const std::string console = testing::internal::GetCapturedStdout();
    const std::string log = readFile("run.log");
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE("case " + std::to_string(i));
        const std::string n = std::to_string(i);
        EXPECT_NE(console.find("screen-" + n + "\n"), std::string::npos);
        EXPECT_EQ(log.find("screen-" + n + "\n") != std::string::npos, cases[i].logged);
        EXPECT_EQ(log.find("same-" + n + "\n") != std::string::npos, cases[i].logged);
        EXPECT_EQ(console.find("same-" + n), std::string::npos); // log only
    }
}

TEST_F(LogFile, LineEndingsFollowTheFormOfTheCall)
{
    config_.getMiscParam()->setFilename("run");
    testing::internal::CaptureStdout();
    {
        CScanUtility utility(&config_);
        // A message without arguments always ends its line.
        utility.writeAppLog(0, SEV_INFORMATION, msg::IniRead, LOG_FILE_ONLY);
        // A message with arguments is a text: log only leaves the line open for the dots.
        utility.writeAppLog(0, SEV_INFORMATION, msg::SectionSelected(3), LOG_FILE_ONLY);
        utility.writeAppSameLog(0, ".");
        utility.writeAppSameLog(0, "\n");
        utility.writeAppLog(0, SEV_WARNING, "shown", LOG_SCREEN_AND_FILE);
        utility.writeAppLog(0, SEV_ERROR, "part", LOG_FILE_ONLY);
        utility.writeAppSameLog(0, msg::SectionSelected(4));
        utility.writeAppSameLog(0, "\n");
        utility.writeAppLog(0, SEV_INFORMATION, msg::SectionSelected(5), LOG_SCREEN_AND_FILE);
        // No text in the catalogue: an empty text, still on a line of its own.
        utility.writeAppLog(0, SEV_INFORMATION, msg::IniSettingsBegin, LOG_SCREEN_AND_FILE);
        utility.writeAppLog(0, SEV_INFORMATION, msg::ModelClassNumber("COM3"), LOG_FILE_ONLY);
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "shown\nReading section 5\n\n");
    const std::vector<std::string> expected = {
        "INFORMATION   INI file loaded",
        "INFORMATION   Reading section 3.",
        "WARNING       shown",
        "ERROR         partReading section 4",
        "INFORMATION   Reading section 5",
        "INFORMATION   ",
        "INFORMATION   Port COM3 in use",
    };
    EXPECT_EQ(bodies(readFile("run.log")), expected);
}

TEST_F(LogFile, NewEntryAfterAnOpenProgressLineStartsALineOfItsOwn)
{
    config_.getMiscParam()->setFilename("run");
    {
        CScanUtility utility(&config_);
        utility.writeAppLog(0, SEV_INFORMATION, msg::SectionSelected(2), LOG_FILE_ONLY);
        utility.writeAppSameLog(0, ",..");
        // A port error in the middle of the transfer: its own line, the dots stay above it.
        utility.writeAppLog(0, SEV_ERROR, "Get Reply Error - Connection timed out\n", LOG_FILE_ONLY);
        utility.writeAppLog(0, SEV_INFORMATION, msg::IniRead, LOG_FILE_ONLY);
    }
    const std::vector<std::string> expected = {
        "INFORMATION   Reading section 2,..",
        "ERROR         Get Reply Error - Connection timed out",
        "INFORMATION   INI file loaded",
    };
    EXPECT_EQ(bodies(readFile("run.log")), expected);
}

TEST_F(LogFile, RotatesAtExactlyTheMaximumSizeAndReportsAReplacedBackup)
{
    CMiscParam& misc = *config_.getMiscParam();
    misc.setFilename("run");
    misc.setLogfileExtension(".txt");
    CScanUtility utility(&config_);
    testing::internal::CaptureStdout();
    ASSERT_EQ(utility.writeAppLog(0, SEV_INFORMATION, "one", LOG_SCREEN_AND_FILE), 0);

    // One byte short of the maximum: no rotation.
    misc.setMaxLogfileSize(static_cast<std::uint32_t>(fs::file_size("run.txt")) + 1);
    ASSERT_EQ(utility.writeAppLog(0, SEV_INFORMATION, "two\n", LOG_FILE_ONLY), 0);
    EXPECT_FALSE(fs::exists("run.bak"));
    EXPECT_EQ(bodies(readFile("run.txt")), (std::vector<std::string>{"INFORMATION   one", "INFORMATION   two"}));

    // Exactly at the maximum: the whole log becomes the backup before the next line.
    const std::string full = readFile("run.txt");
    misc.setMaxLogfileSize(static_cast<std::uint32_t>(full.size()));
    ASSERT_EQ(utility.writeAppLog(0, SEV_INFORMATION, "three\n", LOG_FILE_ONLY), 0);
    EXPECT_EQ(readFile("run.bak"), full);
    EXPECT_EQ(lines(readFile("run.txt")).size(), 1u); // no banner, no replacement note
    EXPECT_EQ(bodies(readFile("run.txt")), std::vector<std::string>{"INFORMATION   three"});

    // The second rotation replaces the first backup and says so in the new log.
    const std::string second = readFile("run.txt");
    misc.setMaxLogfileSize(static_cast<std::uint32_t>(second.size()));
    ASSERT_EQ(utility.writeAppLog(0, SEV_ERROR, "four\n", LOG_FILE_ONLY), 0);
    EXPECT_EQ(readFile("run.bak"), second);
    EXPECT_EQ(bodies(readFile("run.txt")),
              (std::vector<std::string>{"INFORMATION   Older log backup replaced", "ERROR         four"}));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "one\n"); // the note is for the log only
}

TEST_F(LogFile, NameEndingInBakIsNeverRotatedAway)
{
    CMiscParam& misc = *config_.getMiscParam();
    misc.setFilename("run");
    misc.setLogfileExtension(".bak");
    misc.setMaxLogfileSize(1);
    CScanUtility utility(&config_);
    ASSERT_EQ(utility.writeAppLog(0, SEV_INFORMATION, "one\n", LOG_FILE_ONLY), 0);
    ASSERT_EQ(utility.writeAppLog(0, SEV_INFORMATION, "two\n", LOG_FILE_ONLY), 0);
    EXPECT_EQ(bodies(readFile("run.bak")), (std::vector<std::string>{"INFORMATION   one", "INFORMATION   two"}));
}

TEST_F(LogFile, LogThatCannotBeOpenedGives31AndConsoleGoesOn)
{
    config_.getMiscParam()->setLogPath("missing");
    config_.getMiscParam()->setFilename("run");
    {
        CScanUtility utility(&config_);
        testing::internal::CaptureStdout();
        EXPECT_EQ(utility.writeAppLog(0, SEV_ERROR, "first", LOG_SCREEN_AND_FILE), 31);
        EXPECT_EQ(utility.writeAppSameLog(0, "piece"), 0); // the failure was reported already
        EXPECT_EQ(utility.writeAppLog(0, SEV_INFORMATION, msg::IniRead, LOG_SCREEN_AND_FILE), 31);
        EXPECT_EQ(utility.writeAppLog(1, SEV_INFORMATION, "filtered", LOG_SCREEN_AND_FILE), 0);
        // No second attempt in the run, even once the folder is there.
        fs::create_directory("missing");
        EXPECT_EQ(utility.writeAppLog(0, SEV_INFORMATION, "later", LOG_SCREEN_AND_FILE), 31);
        // The reason goes to the screen once, the one place left to say it.
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "first\nThe log file missing/run.log cannot be opened: No such file or directory\n"
                  "INI file loaded\nfiltered\nlater\n");
        EXPECT_FALSE(fs::exists("missing/run.log"));
    }
    fs::remove("missing");
    {
        // The continuation that makes the failed attempt reports it; the next ones do not.
        CScanUtility utility(&config_);
        EXPECT_EQ(utility.writeAppSameLog(0, "piece"), 31);
        EXPECT_EQ(utility.writeAppSameLog(0, msg::IniRead), 0);
        EXPECT_EQ(utility.writeAppLog(0, SEV_INFORMATION, "line", LOG_FILE_ONLY), 31);
    }
}

TEST_F(LogFile, LongLinesAreCutToTheLineLimit)
{
    config_.getMiscParam()->setFilename("run");
    testing::internal::CaptureStdout();
    CScanUtility utility(&config_);
    ASSERT_EQ(utility.writeAppLog(0, SEV_INFORMATION, "probe", LOG_SCREEN_AND_FILE), 0);
    const std::string probe = lines(readFile("run.log")).back();
    const std::size_t prefix = probe.size() - std::string("probe").size(); // stamp, severity, blanks
    const std::size_t room = CScanUtility::kMaxLogLine - prefix - 1;       // 959 with a two-digit day

    std::string twoByte;
    for (int i = 0; i < 600; ++i)
        twoByte += "\xC3\xA9"; // U+00E9
    struct Case {
        const char* label;
        std::string text;
        LOGTARGET target;
        std::string expectedBody; // the text as it lands in the log, without its line feed
    };
    const Case cases[] = {
        {"fits exactly", std::string(room, 'a'), LOG_SCREEN_AND_FILE, std::string(room, 'a')},
        {"one too long", std::string(room + 1, 'b'), LOG_SCREEN_AND_FILE, std::string(room, 'b')},
        {"far too long", std::string(3000, 'c'), LOG_SCREEN_AND_FILE, std::string(room, 'c')},
        {"own line feed kept", std::string(2000, 'd') + "\n", LOG_FILE_ONLY, std::string(room, 'd')},
        // The limit falls inside a two-byte character in one of these two.
        {"utf-8 even", twoByte, LOG_SCREEN_AND_FILE, twoByte.substr(0, room & ~std::size_t{1})},
        {"utf-8 odd", "x" + twoByte, LOG_SCREEN_AND_FILE,
         ("x" + twoByte).substr(0, 1 + ((room - 1) & ~std::size_t{1}))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::size_t before = readFile("run.log").size();
        ASSERT_EQ(utility.writeAppLog(0, SEV_INFORMATION, c.text, c.target), 0);
        const std::string added = readFile("run.log").substr(before);
        ASSERT_FALSE(added.empty());
        EXPECT_EQ(added.back(), '\n');
        EXPECT_LE(added.size(), CScanUtility::kMaxLogLine);
        EXPECT_EQ(added.substr(prefix, added.size() - prefix - 1), c.expectedBody);
    }
    // The console is not cut.
    EXPECT_NE(testing::internal::GetCapturedStdout().find(std::string(3000, 'c') + "\n"), std::string::npos);

    // A continuation is cut to the same limit.
    const std::size_t before = readFile("run.log").size();
    ASSERT_EQ(utility.writeAppSameLog(0, std::string(5000, 'e')), 0);
    EXPECT_EQ(readFile("run.log").substr(before), std::string(CScanUtility::kMaxLogLine, 'e'));
}

} // namespace
} // namespace logtest
