// Flash read-back: the pulled file is a valid image of what the scanner holds, pushing it
// back rewrites nothing, an existing pull file is never touched, and a section that does
// not match the scanner's CRC stops the read-back with 51.
#include "RunFixture.h"

#include <ostream>

#include <algorithm>
#include <filesystem>

namespace e2e {
namespace {

namespace fs = std::filesystem;

// What a read-back of a "BIN" flash must write: the flash as it is, with the CRC fields of
// the file computed anew: the CRC-16 of 0x8000..0xFFFD at 0xFFFE, the CRC-32 list (first
// two entries over the two halves of the first 64 KiB, the others over the section sizes
// counted on from 0x6000) with the matching CRC-16 list, the header block's CRC-16 and the
// trailer. Written here from the description of the layout, apart from the tool's code.
Bytes withRewrittenCrcTables(Bytes file)
{
    const auto putBigEndian16 = [&](std::size_t at, std::uint16_t v) {
        file[at] = static_cast<std::uint8_t>(v >> 8);
        file[at + 1] = static_cast<std::uint8_t>(v & 0xFF);
    };
    const auto putLittleEndian = [&](std::size_t at, std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            file[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    putBigEndian16(0xFFFE, crc16(file, 0x8000, 0xFFFE - 0x8000));
    std::vector<std::uint16_t> list16 = {0, 0};
    std::vector<std::uint32_t> list32 = {crc32(file, 0, 0x8000), crc32(file, 0x8000, 0x8000)};
    std::size_t p = 0x6000;
    for (int i = 2; i < kSectionCount && p < file.size(); ++i) {
        const std::size_t size = std::min(kSections[i].size, file.size() - p);
        list16.push_back(crc16(file, p, size));
        list32.push_back(crc32(file, p, size));
        p += size;
    }
    file[0x110] = static_cast<std::uint8_t>(2 * kSectionCount);
    for (std::size_t i = 0; i < list16.size(); ++i) {
        putLittleEndian(0x112 + 2 * i, list16[i], 2);
        putLittleEndian(0x3A0 + 4 * i, list32[i], 4);
    }
    putBigEndian16(0x3FFE, crc16(file, 0, 0x3FFE));
    fixTrailer(file);
    return file;
}

class ReadBackTest : public RunFixture {
protected:
    void SetUp() override
    {
        RunFixture::SetUp();
        setIni("CURRENT COM", "COMPORT", "4");
        setIni("FLASHID00", "PULLFILENAME", "3100300.bin,Y");
    }
};

// The pulled file is the scanner's flash with its CRC fields brought up to date, uploaded
// in chunks of MAXUPDATESIZE with a dot per chunk and the chunk count every tenth.
TEST_F(ReadBackTest, PulledFileIsTheFlashWithItsCrcTablesRewritten)
{
    SimulatedScanner& sim = startSim(4);

    const RunResult run = runTool({"-v"});
    sim.stop();

    expectSuccessReported(run);
    const Bytes flash = sim.flashImage();
    const Bytes pulled = readBytes(work("3100300.bin"));
    EXPECT_EQ(pulled, withRewrittenCrcTables(flash));
    EXPECT_EQ(pulled, flash) << "the scanner's flash already holds the CRC fields a read-back writes";

    const WireTrace trace = sim.trace();
    EXPECT_EQ(trace.count("erase") + trace.count("download"), 0u);
    EXPECT_EQ(trace.countInSection("upload", 0), 16u + 32u) << "the CRC table (0x4000 bytes), then the section";
    EXPECT_EQ(trace.countInSection("upload", 1), 32u);
    EXPECT_EQ(trace.countInSection("upload", 2), 16u);
    EXPECT_EQ(trace.countInSection("upload", 3), 16u);
    EXPECT_EQ(trace.countInSection("upload", 4), 4u);
    EXPECT_EQ(trace.count("reset"), 1u);
    const std::string section0 = ".........10.........20.........30..\n";
    const std::string table = ".........10......\n";
    EXPECT_NE(run.console.find(section0), std::string::npos) << run.console;
    EXPECT_NE(run.console.find(table), std::string::npos);
    EXPECT_NE(logText().find(section0), std::string::npos);
    EXPECT_NE(logText().find("CRC table of the pull file updated"), std::string::npos);
    const auto started = eventsWithId("0x40000004");
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].strings, (std::vector<std::string>{"QLXKVFlash", "Read Flash"}));
}

// The link dies in the middle of section 0's upload: nothing, not even a temporary file, is
// left under the pull name, so the next run pulls normally instead of refusing with 24.
TEST_F(ReadBackTest, PullInterruptedByADroppedLinkLeavesNoFile)
{
    SimulatedScanner& dropping = startSim(4, {"--drop", "upload:30"});
    const RunResult interrupted = runTool({});
    dropping.stop();

    EXPECT_NE(interrupted.exitCode, 0) << interrupted.console;
    EXPECT_GE(dropping.trace().count("upload"), 30u) << "the link dropped during the pull";
    for (const auto& entry : fs::directory_iterator(work("")))
        EXPECT_EQ(entry.path().filename().string().find("3100300.bin"), std::string::npos) << entry.path();

    stopSims();
    SimulatedScanner& sim = startSim(4);
    const RunResult run = runTool({});
    sim.stop();

    expectSuccessReported(run);
    EXPECT_EQ(readBytes(work("3100300.bin")), sim.flashImage());
}

struct PushBack {
    const char* name;
    const char* ids;      // the scanner's identification; its first byte is the flash map
    const char* section;  // the INI section of that flash map
};

void PrintTo(const PushBack& c, std::ostream* os)
{
    *os << c.name;
}

class PushBackTest : public ReadBackTest, public ::testing::WithParamInterface<PushBack> {
protected:
    void SetUp() override
    {
        ReadBackTest::SetUp();
        const PushBack& c = GetParam();
        // The sample INI has [FLASHID00] only: the others get the same settings.
        for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{
                 {"PUSHFILENAME", "firmware.bin,N"}, {"PULLFILENAME", "3100300.bin,Y"}, {"PUSHFILEMODE", "Y"},
                 {"PULLFILEMODE", "Y"}, {"MAXDATASIZE", "1024"}, {"MAXUPDATESIZE", "1024"}, {"ERASEBYTE", "FF"},
                 {"FLASHMODEWAIT", "5"}, {"FLASHMSGWAIT", "3"}, {"FLASHRETRY", "10"}, {"CRCTABLESECTION", "0,0,4000"}})
            setIni(c.section, key, value);
    }
};

// The pulled file pushed back into the scanner it came from, on its next run: every
// section compares equal and none is erased or written, section 0 with the CRC tables
// included, because the scanner's flash already holds the CRC fields that a read-back
// writes. The pulled file is the scanner's image as it makes it (--make-image).
TEST_P(PushBackTest, PulledImagePushesBackWithNoSectionRewritten)
{
    const PushBack& c = GetParam();
    SimulatedScanner& sim = startSim(4, {"--ids", c.ids});

    const RunResult pull = runTool({});
    expectSuccessReported(pull);
    const Bytes pulled = readBytes(work("3100300.bin"));
    EXPECT_EQ(pulled, baseImage({"--ids", c.ids}));

    setIni(c.section, "PULLFILENAME", "pullFlash.bin,N");
    setIni(c.section, "PUSHFILENAME", "3100300.bin,Y");
    const RunResult push = runTool({});
    sim.stop();

    expectSuccessReported(push);
    EXPECT_NE(logText().find("Nothing was written to the scanner in this run"), std::string::npos) << logText();
    const WireTrace trace = sim.trace();
    EXPECT_EQ(trace.erasedSections(), std::vector<int>{}) << "no section rewritten";
    EXPECT_EQ(trace.count("download") + trace.count("update"), 0u);
    for (int n = 0; n < kSectionCount; ++n)
        EXPECT_EQ(trace.countInSection("crc16", n), 2u) << "section " << n << " checked after its upload, compared before the push";
    const Bytes flash = sim.flashImage();
    ASSERT_LE(flash.size(), pulled.size());
    EXPECT_TRUE(std::equal(flash.begin(), flash.end(), pulled.begin())) << "the flash is as it was";
}

INSTANTIATE_TEST_SUITE_P(
    FlashMaps, PushBackTest,
    ::testing::Values(PushBack{"Bin", "0000010180", "FLASHID00"},
                      // Its image files carry the trailing CRC after the last section.
                      PushBack{"PxaMap01", "0100010180", "FLASHID01"},
                      // Its trailer lies in the last section, which the CRC list covers.
                      PushBack{"PxaMap03", "0300010180", "FLASHID03"}),
    [](const ::testing::TestParamInfo<PushBack>& p) { return p.param.name; });

struct ExistingPull {
    const char* name;
    std::vector<std::string> simOptions;
    std::size_t resets;
};

void PrintTo(const ExistingPull& c, std::ostream* os)
{
    *os << c.name;
}


class ExistingPullFileTest : public ReadBackTest, public ::testing::WithParamInterface<ExistingPull> {};

// An existing pull file gives 24 before any command of the read-back and before any switch
// into flash mode, and keeps its content. A scanner found in flash mode is still reset.
TEST_P(ExistingPullFileTest, IsNeverOverwritten)
{
    setIni("FLASHID00", "PULLFILENAME", "pullFlash.bin,Y");
    const Bytes kept = {'k', 'e', 'e', 'p'};
    writeBytes(work("pullFlash.bin"), kept);
    SimulatedScanner& sim = startSim(4, GetParam().simOptions);

    const RunResult run = runTool({});
    sim.stop();

    expectFailureReportedOnce(run, 24);
    EXPECT_EQ(readBytes(work("pullFlash.bin")), kept);
    const WireTrace trace = sim.trace();
    EXPECT_EQ(trace.count("switch") + trace.count("upload") + trace.count("crc16"), 0u);
    EXPECT_EQ(trace.count("reset"), GetParam().resets);
    EXPECT_NE(logText().find("The flash pull file already exists"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(PullFile, ExistingPullFileTest,
                         ::testing::Values(ExistingPull{"NormalOperation", {}, 0},
                                           ExistingPull{"FlashMode", {"--start-in-flash-mode"}, 1}),
                         [](const ::testing::TestParamInfo<ExistingPull>& p) { return p.param.name; });

// Section 2 reads back with data that does not match the scanner's CRC: 51, and a pull that
// stopped half-way leaves nothing under the pull name (nor a temporary file) that a later
// run would take for a pulled image or refuse to overwrite.
TEST_F(ReadBackTest, CrcMismatchStopsWith51)
{
    setIni("FLASHID00", "PULLFILENAME", "pullFlash.bin,Y");
    SimulatedScanner& sim = startSim(4, {"--bad-crc", "2"});

    const RunResult run = runTool({});
    sim.stop();

    expectFailureReportedOnce(run, 51);
    EXPECT_FALSE(fs::exists(fs::symlink_status(work("pullFlash.bin"))));
    for (const auto& entry : fs::directory_iterator(work("")))
        EXPECT_EQ(entry.path().filename().string().find("pullFlash.bin"), std::string::npos) << entry.path();
    EXPECT_EQ(logText().find("CRC table of the pull file updated"), std::string::npos);
    EXPECT_EQ(sim.trace().countInSection("upload", 3), 0u);
}

} // namespace
} // namespace e2e
