// The run as a whole, from the command line to the exit code: options that end the run
// before the scanner is contacted, the INI and port type checks, and the outcome reports.
#include "RunFixture.h"

#include <ostream>

namespace e2e {
namespace {

struct CommandLine {
    const char* name;
    std::vector<std::string> args;
    int exitCode;
    const char* shown;
};

void PrintTo(const CommandLine& c, std::ostream* os)
{
    *os << c.name;
}

class CommandLineTest : public RunFixture, public ::testing::WithParamInterface<CommandLine> {};

// Help and unknown options end the run after the INI load with exit 0, without a word to
// the scanner and without an outcome report.
TEST_P(CommandLineTest, EndsBeforeTheScannerIsContacted)
{
    const CommandLine& c = GetParam();
    setIni("CURRENT COM", "COMPORT", "4");
    SimulatedScanner& sim = startSim(4);

    const RunResult run = runTool(c.args);
    sim.stop();

    EXPECT_EQ(run.exitCode, c.exitCode) << run.console;
    EXPECT_NE(run.console.find("Version      : 3.0.0.6"), std::string::npos) << run.console;
    EXPECT_NE(run.console.find(c.shown), std::string::npos) << run.console;
    EXPECT_TRUE(sim.trace().requests().empty()) << "the scanner was contacted";
    // The run's start is recorded, and nothing else: no outcome report.
    const std::vector<Event> recorded = events();
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0].eventId, "0x40000001");
    EXPECT_EQ(run.console.find("completed successfully"), std::string::npos);
    EXPECT_EQ(run.console.find("Error code"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Options, CommandLineTest,
    ::testing::Values(CommandLine{"Help", {"-h"}, 0, "Usage: QLXKVFlash [option]"},
                      CommandLine{"HelpFromTheFrontEnd", {"-h", "-g"}, 0, "Usage: QLXKVFlash [option]"},
                      CommandLine{"UnknownOption", {"-x"}, 0, "Unknown option; run QLXKVFlash -h"},
                      // "-g" alone is the first argument, so it is an unknown option.
                      CommandLine{"GuiMarkerAlone", {"-g"}, 0, "Unknown option; run QLXKVFlash -h"}),
    [](const ::testing::TestParamInfo<CommandLine>& p) { return p.param.name; });

class RunDriverTest : public RunFixture {};

TEST_F(RunDriverTest, MissingIniIsReportedAs8)
{
    std::remove(work("qlxflash.ini").c_str());

    const RunResult run = runTool({});

    expectFailureReportedOnce(run, 8);
    EXPECT_NE(run.console.find("Failed while Processing QLXKVFlash.ini File"), std::string::npos) << run.console;
    EXPECT_NE(run.console.find("Error description = Cannot open INI."), std::string::npos);
}

TEST_F(RunDriverTest, UnknownPortTypeIsReportedAs50)
{
    setIni("CURRENT COM", "PORTTYPE", "SERIAL");

    const RunResult run = runTool({});

    expectFailureReportedOnce(run, 50);
}

// The port type is read without regard to case.
TEST_F(RunDriverTest, PortTypeInLowerCaseSelectsTheSerialCommandSet)
{
    setIni("CURRENT COM", "PORTTYPE", "rs-232");
    setIni("CURRENT COM", "COMPORT", "4");
    SimulatedScanner& sim = startSim(4);

    const RunResult run = runTool({"-s"});
    sim.stop();

    expectSuccessReported(run);
    EXPECT_NE(run.console.find("Serial number: 05-12345678"), std::string::npos) << run.console;
}

// Shortened pauses are a test setting that a workshop PC may have kept by mistake: a run
// that has them says so first, on the console and in the log, naming the variable and
// its scale. A run at real time says nothing of it.
TEST_F(RunDriverTest, ShortenedPausesAreAnnouncedAtTheStartOfTheRun)
{
    setIni("CURRENT COM", "COMPORT", "4");
    SimulatedScanner& sim = startSim(4);
    const std::string warning = "QLXKV_SLEEP_SCALE=5 shortens every fixed pause of this run";

    const RunResult shortened = runTool({"-s"}, 5);
    expectSuccessReported(shortened);
    EXPECT_NE(shortened.console.find(warning), std::string::npos) << shortened.console;
    EXPECT_LT(shortened.console.find(warning), shortened.console.find("Opening COM4")) << shortened.console;
    const std::string log = logText();
    const std::size_t logged = log.find(warning);
    ASSERT_NE(logged, std::string::npos) << log;
    const std::size_t lineEnd = log.rfind('\n', logged);
    const std::size_t lineStart = lineEnd == std::string::npos ? 0 : lineEnd + 1;
    const std::string line = log.substr(lineStart, logged - lineStart);
    EXPECT_NE(line.find("WARNING"), std::string::npos) << line;

    const RunResult realTime = runTool({"-s"}, 100);
    sim.stop();
    expectSuccessReported(realTime);
    EXPECT_EQ(realTime.console.find("QLXKV_SLEEP_SCALE"), std::string::npos) << realTime.console;
    EXPECT_EQ(logText().find("QLXKV_SLEEP_SCALE"), std::string::npos);
}

} // namespace
} // namespace e2e
