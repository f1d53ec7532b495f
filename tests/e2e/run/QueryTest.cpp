// The -f, -m and -s queries against a simulated scanner: the newer commands, the older
// configuration-record queries when a newer command is refused, the port hunt over the
// discovered COM ports, and the release-one identification of older scanners.
#include "RunFixture.h"

#include <ostream>

namespace e2e {
namespace {

class QueryTest : public RunFixture {};

struct QueryCase {
    const char* name;
    const char* option;
    std::vector<std::string> simOptions;
    const char* newerRequest;   // the request the query asks first
    bool olderQueryUsed;        // a configuration record request follows
    const char* shown;          // what the technician reads on the console
};

void PrintTo(const QueryCase& c, std::ostream* os)
{
    *os << c.name;
}


class QueryAnswerTest : public RunFixture, public ::testing::WithParamInterface<QueryCase> {};

TEST_P(QueryAnswerTest, AnswersWithTheNewerCommandOrTheOlderRecord)
{
    const QueryCase& c = GetParam();
    setIni("CURRENT COM", "COMPORT", "4");
    SimulatedScanner& sim = startSim(4, c.simOptions);

    const RunResult run = runTool({c.option});
    sim.stop();

    expectSuccessReported(run);
    EXPECT_NE(run.console.find(c.shown), std::string::npos) << run.console;
    EXPECT_NE(logText().find(c.shown), std::string::npos);
    EXPECT_NE(run.console.find("Scanner found on COM4"), std::string::npos) << run.console;
    const WireTrace trace = sim.trace();
    EXPECT_GE(trace.count(c.newerRequest), 1u);
    EXPECT_EQ(trace.count("config") >= 1, c.olderQueryUsed);
    // A query answered on the first try needs no release-one identification.
    EXPECT_EQ(trace.count("release-scale") + trace.count("release-scanner"), 0u);
    // A query never touches the flash.
    EXPECT_EQ(trace.count("switch") + trace.count("erase") + trace.count("download"), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Queries, QueryAnswerTest,
    ::testing::Values(
        QueryCase{"SerialNumber", "-s", {}, "serial", false, "Serial number: 05-12345678"},
        QueryCase{"ModelClass", "-m", {}, "class-model", false, "Model-class number: 8400-1234"},
        QueryCase{"FirmwareNumber", "-f", {}, "part-number", false, "497-3100200"},
        // The newer command refused: the answer comes from the configuration record.
        QueryCase{"SerialNumberFromRecord", "-s", {"--refuse", "serial:*:02"}, "serial", true,
                  "Serial number: 0512345678"},
        QueryCase{"ModelClassFromRecord", "-m", {"--refuse", "class-model:*:02"}, "class-model", true,
                  "Model-class number: 8400-1234"},
        QueryCase{"FirmwareNumberFromRecord", "-f", {"--refuse", "part-number:*:02"}, "part-number", true,
                  "Firmware number: 3100200"},
        // A firmware number longer than the 11 characters the tool keeps is cut, never
        // written past its buffer.
        QueryCase{"LongFirmwareNumberIsCut",
                  "-f",
                  {"--refuse", "part-number:*:02", "--config-record", "0A,8400,1234,0512345678,3100200123456789012"},
                  "part-number",
                  true,
                  "Firmware number: 31002001234\n"}),
    [](const ::testing::TestParamInfo<QueryCase>& p) { return p.param.name; });

// The configured port is dead and so is the first discovered one: the scanner is found on
// the second discovered port, and the configured port is not tried a second time.
TEST_F(QueryTest, HuntsThroughTheDiscoveredPorts)
{
    setIni("CURRENT COM", "COMPORT", "3");
    linkDeadPort(3);
    linkDeadPort(6);
    setDiscoveredPorts({3, 6, 7});
    SimulatedScanner& sim = startSim(7);

    const RunResult run = runTool({"-s"});
    sim.stop();

    expectSuccessReported(run);
    EXPECT_NE(run.console.find("Scanner found on COM7"), std::string::npos) << run.console;
    EXPECT_NE(run.console.find("Serial number: 05-12345678"), std::string::npos);
    const std::string log = logText();
    EXPECT_EQ(countOf(log, "Opening COM3"), 1u) << log;
    EXPECT_EQ(countOf(log, "Opening COM6"), 1u);
    EXPECT_EQ(countOf(log, "Opening COM7"), 1u);
    EXPECT_LT(log.find("Opening COM3"), log.find("Opening COM6"));
    EXPECT_LT(log.find("Opening COM6"), log.find("Opening COM7"));
    EXPECT_GE(sim.trace().count("serial"), 1u);
}

// Every identification refused: the release-one request answers in the older layout,
// whose second "=" field is the part number in pairs of digits. The scanner is named,
// but the run reports 75: the asked-for number itself could not be read.
TEST_F(QueryTest, ReleaseOneOlderLayoutIsDecodedAndReportedAs75)
{
    setIni("CURRENT COM", "COMPORT", "4");
    SimulatedScanner& sim = startSim(4, {"--old-release-layout", "--refuse", "part-number:*:02", "--refuse",
                                         "config:*:02"});

    const RunResult run = runTool({"-f"});
    sim.stop();

    expectFailureReportedOnce(run, 75);
    // The older layout carries the firmware number 3100200 as pairs of digits, ended by an
    // encoded space; the decoded text gets the part number prefix.
    EXPECT_NE(run.console.find("Firmware number: 497-3100200\n"), std::string::npos) << run.console;
    EXPECT_NE(logText().find("Part number decoded from the older release-one reply"), std::string::npos);
    const WireTrace trace = sim.trace();
    EXPECT_EQ(trace.count("release-scale"), 1u);
    EXPECT_EQ(trace.count("release-scanner"), 0u) << "the first release-one answer is enough";
}

TEST_F(QueryTest, ReleaseOneNewerLayoutIsReportedAs57)
{
    setIni("CURRENT COM", "COMPORT", "4");
    SimulatedScanner& sim = startSim(4, {"--refuse", "serial:*:02", "--refuse", "config:*:02"});

    const RunResult run = runTool({"-s"});
    sim.stop();

    expectFailureReportedOnce(run, 57);
    EXPECT_EQ(sim.trace().count("release-scale"), 1u);
    // The release-one identification gives the firmware number, and it is shown as such,
    // never labelled as the serial number that was asked for.
    EXPECT_EQ(run.console.find("Serial number:"), std::string::npos) << run.console;
    EXPECT_NE(run.console.find("Firmware number: 3100200"), std::string::npos) << run.console;
}

// Two readings of the part number differ: 353 at once, without the older query, without
// the release-one identification and without naming a port.
TEST_F(QueryTest, DifferingReadingsEndTheQueryWith353)
{
    setIni("CURRENT COM", "COMPORT", "4");
    SimulatedScanner& sim = startSim(4, {"--differ", "part-number"});

    const RunResult run = runTool({"-f"});
    sim.stop();

    expectFailureReportedOnce(run, 353);
    EXPECT_EQ(run.console.find("Scanner found on"), std::string::npos) << run.console;
    const WireTrace trace = sim.trace();
    EXPECT_EQ(trace.count("config"), 0u);
    EXPECT_EQ(trace.count("release-scale") + trace.count("release-scanner"), 0u);
}

TEST_F(QueryTest, NoPortToTryGivesResult1)
{
    setIni("CURRENT COM", "COMPORT", "0");
    setDiscoveredPorts({});

    const RunResult run = runTool({"-s"});

    expectFailureReportedOnce(run, 1);
    EXPECT_EQ(run.console.find("Opening COM"), std::string::npos) << run.console;
}

} // namespace
} // namespace e2e
