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

} // namespace
} // namespace e2e
