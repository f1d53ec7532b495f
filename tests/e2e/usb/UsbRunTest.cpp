// Whole runs with PORTTYPE=IBM-USB against the simulated scanner on USB HID: the three
// queries, a firmware update that skips the sections already up to date (through the
// scanner's re-enumeration into flash mode), a flash read-back, an EEPROM pull and push, a
// scanner whose descriptor and reports look like those of real devices, a fault option on
// HID, and a run with no scanner on the bus.
#include "RunFixture.h"

#include <algorithm>
#include <ostream>

namespace e2e {
namespace {

constexpr int kDevice = 4;
constexpr std::size_t kEepromSize = 512;

Bytes pattern(std::size_t size, std::uint8_t seed)
{
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(seed + i * 7 + (i >> 8));
    return bytes;
}

// Sections whose erase the HID trace shows, in order. The select request carries the
// section in its fourth byte; the trace leaves out trailing zero bytes, so section 0 shows
// as the three bytes of the command alone.
std::vector<int> erasedSections(const WireTrace& trace)
{
    std::vector<int> erased;
    int selected = -1;
    for (const TraceLine& line : trace.requests()) {
        if (line.name == "select")
            selected = line.bytes.size() >= 4 ? line.bytes[3] : 0;
        else if (line.name == "erase")
            erased.push_back(selected);
    }
    return erased;
}

class UsbRunTest : public RunFixture {
protected:
    void SetUp() override
    {
        RunFixture::SetUp();
        setIni("CURRENT COM", "PORTTYPE", "IBM-USB");
        setIni("USB", "MODEL", "K7A1");
        // The USB checks want at least 10 seconds for the scanner's change of mode.
        setIni("FLASHID00", "FLASHMODEWAIT", "10");
    }

    SimulatedScanner& startHid(std::vector<std::string> extra = {})
    {
        extra.insert(extra.begin(), "--hid");
        return startSim(kDevice, extra);
    }
};

struct QueryCase {
    std::string name;
    std::string option;
    std::string answer;
};

void PrintTo(const QueryCase& c, std::ostream* out)
{
    *out << c.name;
}

class UsbQueryTest : public UsbRunTest, public ::testing::WithParamInterface<QueryCase> {};

TEST_P(UsbQueryTest, AnsweredWithoutAPortHunt)
{
    const QueryCase& c = GetParam();
    SimulatedScanner& sim = startHid();
    const RunResult run = runTool({c.option});
    sim.stop();
    EXPECT_EQ(run.exitCode, 0) << run.console;
    EXPECT_NE(run.console.find(c.answer), std::string::npos) << run.console;
    EXPECT_EQ(run.console.find("Error code"), std::string::npos);
    EXPECT_EQ(sim.trace().requests().size(), 1u) << "one request, no probe and no fallback";
}

INSTANTIATE_TEST_SUITE_P(Options, UsbQueryTest,
                         ::testing::Values(QueryCase{"SerialNumber", "-s", "5-12345678"},
                                           QueryCase{"ModelClass", "-m", "8400-1234"},
                                           QueryCase{"FirmwareNumber", "-f", "497-3100200"}),
                         [](const ::testing::TestParamInfo<QueryCase>& p) { return p.param.name; });

TEST_F(UsbRunTest, FirmwareUpdateSkipsUpToDateSectionsThroughTheReEnumeration)
{
    const Bytes image = changedImage({0, 2});
    writeBytes(work("3100201.bin"), image);
    setIni("FLASHID00", "PUSHFILENAME", "3100201.bin,Y");
    SimulatedScanner& sim = startHid({"--reenumerate-on-switch", "--relink-delay-ms", "100"});

    const RunResult run = runTool({"-v"});
    sim.stop();

    expectSuccessReported(run);
    EXPECT_EQ(sim.flashImage(), image) << "the scanner's flash equals the image";
    const WireTrace trace = sim.trace();
    const std::vector<int> erased = erasedSections(trace);
    EXPECT_TRUE(std::find(erased.begin(), erased.end(), 0) != erased.end());
    EXPECT_TRUE(std::find(erased.begin(), erased.end(), 2) != erased.end());
    for (int unchanged : {1, 3})
        EXPECT_TRUE(std::find(erased.begin(), erased.end(), unchanged) == erased.end()) << "section " << unchanged;
    EXPECT_EQ(trace.count("switch"), 2u) << "asked again once the scanner came back";
    EXPECT_TRUE(trace.hasEvent("device gone"));
    EXPECT_EQ(trace.count("reset"), 1u);
}

TEST_F(UsbRunTest, FlashReadBackEqualsTheScannersFlash)
{
    setIni("FLASHID00", "PULLFILENAME", "pull.bin,Y");
    SimulatedScanner& sim = startHid();
    const RunResult run = runTool({});
    sim.stop();
    expectSuccessReported(run);
    EXPECT_EQ(readBytes(work("pull.bin")), baseImage());
    EXPECT_EQ(sim.trace().count("download") + sim.trace().count("erase"), 0u);
}

TEST_F(UsbRunTest, EepromPullAndPush)
{
    const Bytes initial = pattern(kEepromSize, 0x5C);
    writeBytes(work("initial-eeprom.bin"), initial);
    setIni("EEPROMID00", "PULLFILENAME", "pullEeprom.bin,Y");
    {
        SimulatedScanner& sim = startHid({"--eeprom", work("initial-eeprom.bin")});
        const RunResult run = runTool({});
        sim.stop();
        expectSuccessReported(run);
        EXPECT_EQ(readBytes(work("pullEeprom.bin")), withTrailer(initial));
    }
    stopSims();

    // The push: the EEPROM image with its user definition length field, and the user
    // definition file whose first length + 1 bytes go into the other half.
    constexpr unsigned kLengthField = 99;
    Bytes contents = pattern(kEepromSize, 0x31);
    contents[278] = kLengthField;
    contents[279] = 0;
    const Bytes user = withTrailer(pattern(600, 0x90));
    writeBytes(work("eeprom00.bin"), withTrailer(contents));
    writeBytes(work("eeuser00.def"), user);
    setIni("EEPROMID00", "PULLFILENAME", "pullEeprom.bin,N");
    setIni("EEPROMID00", "PUSHFILENAME", "eeprom00.bin,Y");
    SimulatedScanner& sim = startHid({"--eeprom", work("initial-eeprom.bin")});
    const RunResult run = runTool({});
    sim.stop();
    expectSuccessReported(run);
    EXPECT_EQ(sim.eeprom(), contents);
    Bytes userHalf(kEepromSize, 0);
    std::copy_n(user.begin(), kLengthField + 1, userHalf.begin());
    EXPECT_EQ(sim.userDefinition(), userHalf);
}

// A descriptor as real devices write them: a report of one-bit outputs and an input array
// come first. Requests must go out under the id of the scanner's output value item (the
// scanner ignores any other) and replies come under that of its input value item.
TEST_F(UsbRunTest, RequestsGoUnderTheValueItemsIdsBehindButtonReports)
{
    SimulatedScanner& sim = startHid({"--hid-button-reports"});
    const RunResult run = runTool({"-s"});
    sim.stop();
    EXPECT_EQ(run.exitCode, 0) << run.console;
    EXPECT_NE(run.console.find("5-12345678"), std::string::npos) << run.console;
    const WireTrace trace = sim.trace();
    EXPECT_FALSE(trace.hasEvent("not the output report"));
    EXPECT_EQ(trace.requests().size(), 1u);
}

// hidraw delivers each input report at the length the scanner sent it: a whole firmware
// update, with its many short status replies, reads them as padded with zeros.
TEST_F(UsbRunTest, FirmwareUpdateOverShortInputReports)
{
    const Bytes image = changedImage({2});
    writeBytes(work("3100201.bin"), image);
    setIni("FLASHID00", "PUSHFILENAME", "3100201.bin,Y");
    SimulatedScanner& sim = startHid({"--hid-short-reports", "--hid-button-reports"});
    const RunResult run = runTool({});
    sim.stop();
    expectSuccessReported(run);
    EXPECT_EQ(sim.flashImage(), image) << "the scanner's flash equals the image";
    // Section 4 carries the image's CRC.
    EXPECT_EQ(erasedSections(sim.trace()), (std::vector<int>{2, 4}));
}

// A scanner of the "PXA" family takes transfer offsets over USB HID in whole 256-byte
// blocks. MAXUPDATESIZE 1030 passes the size checks, but its second chunk would start at
// an offset the scanner cannot be sent, and the run would end blaming the cable. It is a
// configuration error, refused with its own code before anything is switched or erased.
TEST_F(UsbRunTest, UpdateSizeTheOffsetFormCannotCarryIsAConfigurationError)
{
    const std::vector<std::string> identity = {"--ids", "0100010180"};
    for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{
             {"PUSHFILENAME", "3100201.bin,Y"}, {"PULLFILENAME", "pullFlash.bin,N"}, {"MAXDATASIZE", "1024"},
             {"MAXUPDATESIZE", "1030"}, {"ERASEBYTE", "FF"}, {"FLASHMODEWAIT", "10"}, {"FLASHMSGWAIT", "3"},
             {"FLASHRETRY", "10"}, {"CRCTABLESECTION", "0,0,4000"}})
        setIni("FLASHID01", key, value);
    writeBytes(work("3100201.bin"), changedImage({0, 2}, identity));
    std::vector<std::string> options = identity;
    options.insert(options.end(), {"--reenumerate-on-switch", "--relink-delay-ms", "100"});
    SimulatedScanner& sim = startHid(options);

    const RunResult run = runTool({"-v"});
    sim.stop();

    expectFailureReportedOnce(run, 430);
    EXPECT_EQ(run.console.find("check the cable"), std::string::npos) << run.console;
    EXPECT_NE(run.console.find("MAXUPDATESIZE"), std::string::npos) << run.console;
    EXPECT_NE(logText().find("MAXUPDATESIZE=1030 cannot be used"), std::string::npos) << logText();
    const WireTrace trace = sim.trace();
    EXPECT_EQ(trace.count("switch") + trace.count("erase") + trace.count("download"), 0u);
}

// The fault options reach the HID device as they reach the serial one: a refusal counted
// for the first part-number request answers that one request with the HID "refused"
// reply (the tool then takes the number from the configuration record), and the next
// run's request is answered as usual.
TEST_F(UsbRunTest, CountedRefusalHitsOnlyTheNamedRequest)
{
    SimulatedScanner& sim = startHid({"--refuse", "part-number:1:20"});
    const RunResult fromRecord = runTool({"-f"});
    const RunResult answered = runTool({"-f"});
    sim.stop();
    for (const RunResult* run : {&fromRecord, &answered}) {
        EXPECT_EQ(run->exitCode, 0) << run->console;
        EXPECT_NE(run->console.find("3100200"), std::string::npos) << run->console;
    }
    const WireTrace trace = sim.trace();
    std::vector<TraceLine> replies;
    for (const TraceLine& line : trace.lines) {
        if (line.direction == '>' && line.name == "part-number")
            replies.push_back(line);
    }
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_EQ(replies[0].bytes, (Bytes{0x10, 0x03, 0x20}));
    EXPECT_EQ(replies[0].note, "fault: status 20");
    const std::string partNumber = "497-3100200";
    Bytes expected{0x50, 0x03, 0x08, 0x00};
    expected.insert(expected.end(), partNumber.begin(), partNumber.end());
    EXPECT_EQ(replies[1].bytes, expected);
    EXPECT_TRUE(replies[1].note.empty());
    EXPECT_EQ(trace.count("config"), 1u) << "only the refused run falls back to the record";
}

TEST_F(UsbRunTest, NoScannerOnTheBus)
{
    const RunResult run = runTool({});
    expectFailureReportedOnce(run, 1);
}

} // namespace
} // namespace e2e
