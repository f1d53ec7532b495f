// Connection and identification in a full run: the port selection for RS-232, the
// part-id check, the INI sections for the reported maps, the identification requests and
// the events that record them.
#include "RunFixture.h"

#include <fcntl.h>
#include <ostream>
#include <sys/file.h>
#include <unistd.h>

namespace e2e {
namespace {

class ConnectionTest : public RunFixture {};

// COMPORT 3 is dead, discovery reports 1 (dead), 3 and 5: the attempts go 3, 1, 5, and 3
// is not tried twice. The scanner on 5 is identified and the run succeeds.
TEST_F(ConnectionTest, ConfiguredPortFirstThenEveryDiscoveredPortOnce)
{
    setIni("CURRENT COM", "COMPORT", "3");
    linkDeadPort(3);
    linkDeadPort(1);
    setDiscoveredPorts({1, 3, 5});
    SimulatedScanner& sim = startSim(5);

    const RunResult run = runTool({});
    sim.stop();

    expectSuccessReported(run);
    const std::string log = logText();
    EXPECT_EQ(countOf(log, "Opening COM3"), 1u) << log;
    EXPECT_EQ(countOf(log, "Opening COM1"), 1u);
    EXPECT_EQ(countOf(log, "Opening COM5"), 1u);
    EXPECT_LT(log.find("Opening COM3"), log.find("Opening COM1"));
    EXPECT_LT(log.find("Opening COM1"), log.find("Opening COM5"));

    const auto port = eventsWithId("0x40000003");
    ASSERT_EQ(port.size(), 1u);
    ASSERT_EQ(port[0].strings.size(), 3u);
    EXPECT_EQ(port[0].strings[1], "RS-232");
    EXPECT_EQ(port[0].strings[2], " ComPort=5, BaudRate=9600, DataBits=7, StopBits=1, Parity=ODD, SwFlow=HARDWARE");
    const auto ids = eventsWithId("0x40000007");
    ASSERT_EQ(ids.size(), 1u);
    EXPECT_EQ(ids[0].strings, (std::vector<std::string>{"QLXKVFlash", "00", "00", "01", "01", "80"}));
    const auto number = eventsWithId("0x40000008");
    ASSERT_EQ(number.size(), 1u);
    ASSERT_EQ(number[0].strings.size(), 2u);
    EXPECT_NE(number[0].strings[1].find("3100200"), std::string::npos) << number[0].strings[1];

    // Identification in normal operation: part id, serial number, part number; nothing
    // was asked to be pushed or pulled, so nothing else.
    const WireTrace trace = sim.trace();
    EXPECT_GE(trace.count("part-id"), 1u);
    EXPECT_GE(trace.count("serial"), 1u);
    EXPECT_GE(trace.count("part-number"), 1u);
    EXPECT_EQ(trace.count("switch") + trace.count("erase") + trace.count("upload"), 0u);
    EXPECT_NE(run.console.find("Serial number: 05-12345678"), std::string::npos) << run.console;
    EXPECT_NE(log.find("Nothing was written to the scanner in this run"), std::string::npos);
}

struct NotAByte {
    const char* name;
    const char* key;
    const char* value;
};

void PrintTo(const NotAByte& c, std::ostream* os)
{
    *os << c.name;
}

class FramingByteTest : public ConnectionTest, public ::testing::WithParamInterface<NotAByte> {};

// A prefix or terminator that is not a byte would be cut to its low 8 bits: 0x100 would
// count as no prefix at all, 0x103 as the usual terminator. The [CURRENT COM] check
// refuses it with 3 and names the key, before a word goes to the scanner.
TEST_P(FramingByteTest, IsRefusedBeforeTheScannerIsContacted)
{
    setIni("CURRENT COM", "COMPORT", "4");
    setIni("CURRENT COM", GetParam().key, GetParam().value);
    setDiscoveredPorts({4});
    SimulatedScanner& sim = startSim(4);

    const RunResult run = runTool({});
    sim.stop();

    expectFailureReportedOnce(run, 3);
    EXPECT_TRUE(sim.trace().requests().empty()) << "the scanner was contacted";
    const std::string log = logText();
    EXPECT_NE(log.find(std::string(GetParam().key) + "=" + GetParam().value + " in [CURRENT COM] is not a byte"),
              std::string::npos)
        << log;
}

INSTANTIATE_TEST_SUITE_P(Keys, FramingByteTest,
                         ::testing::Values(NotAByte{"Prefix100", "PREFIXBYTE", "0x100"},
                                           NotAByte{"Terminator103", "TERMINATORBYTE", "0x103"}),
                         [](const ::testing::TestParamInfo<NotAByte>& p) { return p.param.name; });

// Another program holds COM4 (the scanner's port) with a lock: the hunt does not wait on
// it, tries the other port, and the failure report names COM4 as in use.
TEST_F(ConnectionTest, PortHeldByAnotherProgramIsNamedInTheReport)
{
    setIni("CURRENT COM", "COMPORT", "4");
    linkDeadPort(1);
    setDiscoveredPorts({1, 4});
    SimulatedScanner& sim = startSim(4);
    const int holder = ::open((prefix() + "/dosdevices/com4").c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);

    const RunResult run = runTool({});
    ::close(holder);
    sim.stop();

    EXPECT_NE(run.exitCode, 0) << run.console;
    EXPECT_LT(run.seconds, 60.0);
    EXPECT_NE(run.console.find("WARNING: COM4 is in use by another program"), std::string::npos) << run.console;
    EXPECT_NE(logText().find("COM4 is in use by another program; it is skipped."), std::string::npos) << logText();
    EXPECT_EQ(logText().find("COM1 is in use"), std::string::npos);
    EXPECT_TRUE(sim.trace().requests().empty()) << "nothing reached the held port";
}

TEST_F(ConnectionTest, NoPortAtAllFailsWithResult1)
{
    setIni("CURRENT COM", "COMPORT", "0");
    setDiscoveredPorts({});

    const RunResult run = runTool({});

    expectFailureReportedOnce(run, 1);
    EXPECT_NE(run.console.find("No COM port to try"), std::string::npos) << run.console;
    EXPECT_TRUE(eventsWithId("0x40000003").empty()) << "no port was in use";
    EXPECT_TRUE(eventsWithId("0x40000007").empty()) << "nothing was identified";
}

struct IdentificationFailure {
    const char* name;
    const char* ids;
    unsigned code;
    const char* shown;
};

void PrintTo(const IdentificationFailure& c, std::ostream* os)
{
    *os << c.name;
}


class IdentificationFailureTest : public RunFixture,
                                  public ::testing::WithParamInterface<IdentificationFailure> {};

// A flash map outside 00 to 03, or a map the INI has no section for: the run stops after
// the part id, before the serial and part numbers are asked.
TEST_P(IdentificationFailureTest, StopsAfterThePartId)
{
    const IdentificationFailure& c = GetParam();
    setIni("CURRENT COM", "COMPORT", "4");
    SimulatedScanner& sim = startSim(4, {"--ids", c.ids});

    const RunResult run = runTool({});
    sim.stop();

    expectFailureReportedOnce(run, c.code);
    EXPECT_NE((run.console + logText()).find(c.shown), std::string::npos) << run.console;
    const WireTrace trace = sim.trace();
    EXPECT_GE(trace.count("part-id"), 1u);
    EXPECT_EQ(trace.count("serial") + trace.count("part-number"), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Identification, IdentificationFailureTest,
    ::testing::Values(IdentificationFailure{"FlashMap04", "0400010180", 353, "out of range (04)"},
                      IdentificationFailure{"NoFlashSection", "0100010180", 12,
                                            "no [FLASHIDnn] section for this scanner's flash map"},
                      IdentificationFailure{"NoEepromSection", "0003010180", 12, "[EEPROMID"}),
    [](const ::testing::TestParamInfo<IdentificationFailure>& p) { return p.param.name; });

// A scanner already in flash mode: no serial or part number is asked, and the run ends
// with the reset that brings it back to normal operation.
TEST_F(ConnectionTest, ScannerInFlashModeIsResetAtTheEnd)
{
    setIni("CURRENT COM", "COMPORT", "4");
    SimulatedScanner& sim = startSim(4, {"--start-in-flash-mode"});

    const RunResult run = runTool({});
    sim.stop();

    expectSuccessReported(run);
    const WireTrace trace = sim.trace();
    EXPECT_EQ(trace.count("serial") + trace.count("part-number"), 0u);
    EXPECT_EQ(trace.count("reset"), 1u);
    EXPECT_TRUE(eventsWithId("0x40000008").empty()) << "no firmware number to record";
}

} // namespace
} // namespace e2e
