// EEPROM pull and push against the simulated scanner: the pull file layout, the download
// buffer of a push (user definition half, then the image half), no closing reset after a
// push, and the refusals that leave the scanner's EEPROM as it was.
#include "RunFixture.h"

#include <ostream>

#include <algorithm>
#include <cstdio>

namespace e2e {
namespace {

constexpr std::size_t kEepromSize = 512;
constexpr std::size_t kLengthFieldOffset = 278;
constexpr int kEepromSection = 0xC0;

Bytes pattern(std::size_t size, std::uint8_t seed)
{
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(seed + i * 7 + (i >> 8));
    return bytes;
}

// An EEPROM push image: the EEPROM contents with the user definition length field, and
// the CRC-16 trailer.
Bytes pushImage(unsigned lengthField)
{
    Bytes contents = pattern(kEepromSize, 0x31);
    contents[kLengthFieldOffset] = static_cast<std::uint8_t>(lengthField & 0xFF);
    contents[kLengthFieldOffset + 1] = static_cast<std::uint8_t>(lengthField >> 8);
    return withTrailer(contents);
}

class EepromTest : public RunFixture {
protected:
    void SetUp() override
    {
        RunFixture::SetUp();
        setIni("CURRENT COM", "COMPORT", "4");
        writeBytes(work("initial-eeprom.bin"), initialEeprom_);
    }

    SimulatedScanner& startScanner() { return startSim(4, {"--eeprom", work("initial-eeprom.bin")}); }

    const Bytes initialEeprom_ = pattern(kEepromSize, 0x5C);
};

TEST_F(EepromTest, PullWritesTheContentsAndTheirCrcLowByteFirst)
{
    setIni("EEPROMID00", "PULLFILENAME", "pullEeprom.bin,Y");
    SimulatedScanner& sim = startScanner();

    const RunResult run = runTool({});
    sim.stop();

    expectSuccessReported(run);
    const Bytes pulled = readBytes(work("pullEeprom.bin"));
    ASSERT_EQ(pulled.size(), kEepromSize + 2);
    EXPECT_TRUE(std::equal(initialEeprom_.begin(), initialEeprom_.end(), pulled.begin()));
    const std::uint16_t crc = crc16(initialEeprom_);
    EXPECT_EQ(pulled[kEepromSize], crc & 0xFF);
    EXPECT_EQ(pulled[kEepromSize + 1], crc >> 8);

    const WireTrace trace = sim.trace();
    EXPECT_EQ(trace.countInSection("upload", kEepromSection), 1u) << "one transfer of the whole EEPROM";
    EXPECT_EQ(trace.count("download") + trace.count("erase"), 0u);
    EXPECT_EQ(trace.count("reset"), 1u) << "switched into flash mode for the pull, so reset at the end";
    EXPECT_EQ(sim.eeprom(), initialEeprom_);
}

TEST_F(EepromTest, ExistingPullFileGives25BeforeAnyCommand)
{
    setIni("EEPROMID00", "PULLFILENAME", "pullEeprom.bin,Y");
    const Bytes kept = {'m', 'i', 'n', 'e'};
    writeBytes(work("pullEeprom.bin"), kept);
    SimulatedScanner& sim = startScanner();

    const RunResult run = runTool({});
    sim.stop();

    expectFailureReportedOnce(run, 25);
    EXPECT_EQ(readBytes(work("pullEeprom.bin")), kept);
    const WireTrace trace = sim.trace();
    EXPECT_EQ(trace.count("switch") + trace.count("upload") + trace.count("reset"), 0u);
}

class EepromPushTest : public EepromTest, public ::testing::WithParamInterface<unsigned> {};

// The download is twice the EEPROM size: the first (length field + 1) bytes of the user
// definition file, zeros up to the EEPROM size, then the EEPROM contents. No reset
// follows, although the push switched the scanner into flash mode.
TEST_P(EepromPushTest, SendsTheUserDefinitionHalfThenTheImageHalf)
{
    const unsigned lengthField = GetParam();
    const Bytes image = pushImage(lengthField);
    const Bytes user = withTrailer(pattern(600, 0x90));
    writeBytes(work("eeprom00.bin"), image);
    writeBytes(work("eeuser00.def"), user);
    setIni("EEPROMID00", "PUSHFILENAME", "eeprom00.bin,Y");
    SimulatedScanner& sim = startScanner();

    const RunResult run = runTool({});
    sim.stop();

    expectSuccessReported(run);
    EXPECT_EQ(sim.eeprom(), Bytes(image.begin(), image.begin() + kEepromSize));
    Bytes userHalf(kEepromSize, 0);
    std::copy_n(user.begin(), lengthField + 1, userHalf.begin());
    EXPECT_EQ(sim.userDefinition(), userHalf);

    const WireTrace trace = sim.trace();
    EXPECT_EQ(trace.downloadLengths(kEepromSection), std::vector<unsigned>{2 * kEepromSize});
    EXPECT_EQ(trace.count("switch"), 1u);
    EXPECT_EQ(trace.count("reset"), 0u);
    EXPECT_NE(logText().find("EEPROM written, user definition length field " + std::to_string(lengthField)),
              std::string::npos);
    const auto files = eventsWithId("0x4000000A");
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].strings, (std::vector<std::string>{"QLXKVFlash", "eeprom00.bin", "eeuser00.def"}));
}

// 99 from the description of the layout; 511 fills the user definition half exactly.
INSTANTIATE_TEST_SUITE_P(LengthField, EepromPushTest, ::testing::Values(99u, 511u));

struct RefusedPush {
    const char* name;
    unsigned code;
    void (*prepare)(const std::string& folder); // spoils the files in the working folder
    const char* logged = nullptr; // what the log (and only the log) says of it
};

void PrintTo(const RefusedPush& c, std::ostream* os)
{
    *os << c.name;
}


class RefusedPushTest : public EepromTest, public ::testing::WithParamInterface<RefusedPush> {};

// Files that fail their checks, or a length field that would run past the user definition
// half: refused before the scanner is switched or sent anything; its EEPROM is unchanged.
TEST_P(RefusedPushTest, LeavesTheEepromAsItWas)
{
    const RefusedPush& c = GetParam();
    writeBytes(work("eeprom00.bin"), pushImage(99));
    writeBytes(work("eeuser00.def"), withTrailer(pattern(600, 0x90)));
    setIni("EEPROMID00", "PUSHFILENAME", "eeprom00.bin,Y");
    c.prepare(work());
    SimulatedScanner& sim = startScanner();

    const RunResult run = runTool({});
    sim.stop();

    expectFailureReportedOnce(run, c.code);
    EXPECT_EQ(sim.eeprom(), initialEeprom_);
    const WireTrace trace = sim.trace();
    EXPECT_EQ(trace.count("switch") + trace.count("download") + trace.count("reset"), 0u);
    if (c.logged != nullptr) {
        EXPECT_NE(logText().find(c.logged), std::string::npos) << logText();
        EXPECT_EQ(run.console.find(c.logged), std::string::npos) << "like the other EEPROM messages, log only";
    }
}

void flipByte(const std::string& path, std::size_t at)
{
    Bytes b = readBytes(path);
    b[at] ^= 0x40;
    writeBytes(path, b);
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, RefusedPushTest,
    ::testing::Values(
        RefusedPush{"DamagedImage", 10, [](const std::string& f) { flipByte(f + "/eeprom00.bin", 3); }},
        RefusedPush{"DamagedUserDefinition", 10, [](const std::string& f) { flipByte(f + "/eeuser00.def", 0); }},
        RefusedPush{"MissingUserDefinition", 9,
                    [](const std::string& f) { std::remove((f + "/eeuser00.def").c_str()); }},
        // 512 + 1 bytes would not fit the 512-byte user definition half.
        RefusedPush{"LengthFieldPastTheHalf", 357,
                    [](const std::string& f) { writeBytes(f + "/eeprom00.bin", pushImage(512)); },
                    "eeprom00.bin gives a user definition length of 513 bytes"},
        RefusedPush{"ImageShorterThanTheEeprom", 357,
                    [](const std::string& f) { writeBytes(f + "/eeprom00.bin", withTrailer(pattern(300, 1))); },
                    "eeprom00.bin holds fewer than the 512 bytes of the EEPROM"},
        // The length field 99 asks for 100 bytes; the file holds 52: never padded with zeros.
        RefusedPush{"UserDefinitionShorterThanItsLength", 357,
                    [](const std::string& f) { writeBytes(f + "/eeuser00.def", withTrailer(pattern(50, 0x90))); },
                    "eeuser00.def holds fewer than the 100 bytes"}),
    [](const ::testing::TestParamInfo<RefusedPush>& p) { return p.param.name; });

} // namespace
} // namespace e2e
