// Firmware updates against the simulated scanner: sections already up to date are left
// alone, the others are erased and written without their blank tails, with the progress
// marks a technician watches; downgrades are refused, faults on the link and in the flash
// lead to a new pass, and a section that never verifies ends the update with 44.
#include "RunFixture.h"

#include <algorithm>

#include <ostream>

namespace e2e {
namespace {

class FirmwareUpdateTest : public RunFixture {
protected:
    // Puts image into the working directory as name and asks for it to be pushed.
    void pushImage(const std::string& name, const Bytes& image)
    {
        writeBytes(work(name), image);
        setIni("FLASHID00", "PUSHFILENAME", name + ",Y");
    }

    // A flash section like the sample's [FLASHID00] that pushes 3100201.bin.
    void setFlashSection(const std::string& section)
    {
        for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{
                 {"PUSHFILENAME", "3100201.bin,Y"}, {"PULLFILENAME", "pullFlash.bin,N"}, {"MAXDATASIZE", "1024"},
                 {"MAXUPDATESIZE", "1024"}, {"ERASEBYTE", "FF"}, {"FLASHMODEWAIT", "5"}, {"FLASHMSGWAIT", "3"},
                 {"FLASHRETRY", "10"}, {"CRCTABLESECTION", "0,0,4000"}})
            setIni(section, key, value);
    }

    void SetUp() override
    {
        RunFixture::SetUp();
        setIni("CURRENT COM", "COMPORT", "4");
    }
};

// Sections 0 and 2 are changed, and with them the file's trailing CRC at the end of
// section 4; sections 1 and 3 are the same as in the scanner. Sections 0 and 2 end in
// blank flash: 0x8000 bytes of which the last 0x2000 are blank (24 chunks of 1024), and
// 0x4000 of which the last 0x1000 are blank (12 chunks); section 4 is written whole (4
// chunks). Runs at real time: no shortened pauses.
TEST_F(FirmwareUpdateTest, WritesOnlyChangedSectionsWithoutBlankTailsAtRealTime)
{
    const Bytes image = changedImage({0, 2});
    pushImage("3100201.bin", image);
    SimulatedScanner& sim = startSim(4);

    const RunResult run = runTool({"-v"}, 100);
    sim.stop();

    expectSuccessReported(run);
    EXPECT_EQ(sim.flashImage(), image) << "the scanner's flash equals the image";

    const WireTrace trace = sim.trace();
    EXPECT_EQ(trace.erasedSections(), (std::vector<int>{0, 2, 4}));
    EXPECT_EQ(trace.downloadLengths(0), std::vector<unsigned>(24, 1024));
    EXPECT_EQ(trace.downloadLengths(2), std::vector<unsigned>(12, 1024));
    EXPECT_EQ(trace.downloadLengths(4), std::vector<unsigned>(4, 1024));
    for (int unchanged : {1, 3}) {
        EXPECT_GE(trace.countInSection("crc16", unchanged), 1u) << "compared first";
        EXPECT_EQ(trace.countInSection("erase", unchanged), 0u);
        EXPECT_EQ(trace.countInSection("download", unchanged), 0u);
    }
    EXPECT_EQ(trace.count("switch"), 1u);
    EXPECT_EQ(trace.count("counter"), 1u);
    EXPECT_EQ(trace.count("reset"), 1u);
    EXPECT_TRUE(trace.hasEvent("flash counter 1"));

    // Progress: "," before the data, a dot per chunk, the kilobytes every tenth chunk.
    const std::string section0Marks = ",.........10.........20....\n";
    const std::string section2Marks = ",.........10..\n";
    const std::string section4Marks = ",....\n";
    EXPECT_NE(run.console.find("Section 0: erasing and writing " + section0Marks), std::string::npos) << run.console;
    EXPECT_NE(run.console.find("Section 2: erasing and writing " + section2Marks), std::string::npos) << run.console;
    EXPECT_NE(run.console.find("Section 4: erasing and writing " + section4Marks), std::string::npos) << run.console;
    const std::string log = logText();
    EXPECT_NE(log.find("Section 0: erasing and writing " + section0Marks), std::string::npos) << log;
    EXPECT_NE(log.find("Section 2: erasing and writing " + section2Marks), std::string::npos);
    EXPECT_NE(log.find("The firmware was updated"), std::string::npos);

    const auto started = eventsWithId("0x40000004");
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].strings, (std::vector<std::string>{"QLXKVFlash", "Update Flash"}));
    const auto image9 = eventsWithId("0x40000009");
    ASSERT_EQ(image9.size(), 1u);
    EXPECT_EQ(image9[0].strings, (std::vector<std::string>{"QLXKVFlash", "3100201.bin"}));
}

// Without -v nothing is echoed, and at TRACELEVEL 1 the marks stay out of the log too,
// while the update itself is the same.
TEST_F(FirmwareUpdateTest, ProgressFollowsVerboseAndTraceLevel)
{
    const Bytes image = changedImage({2});
    pushImage("3100201.bin", image);
    setIni("MISC", "TRACELEVEL", "1");
    SimulatedScanner& sim = startSim(4);

    const RunResult run = runTool({});
    sim.stop();

    expectSuccessReported(run);
    EXPECT_EQ(sim.flashImage(), image);
    EXPECT_EQ(run.console.find(",........."), std::string::npos) << run.console;
    EXPECT_EQ(logText().find(",........."), std::string::npos);
    EXPECT_NE(logText().find("The firmware was updated"), std::string::npos);
    // The port is opened more than once; the pseudo-terminal's refusal of low latency is
    // told once, and the run goes on without it.
    const std::string log = logText();
    const std::string refusal = "The serial driver of \\\\.\\COM4 keeps its own latency (";
    const std::size_t told = log.find(refusal);
    EXPECT_NE(told, std::string::npos) << log;
    EXPECT_EQ(log.find(refusal, told + 1), std::string::npos) << "told once";
}

struct Downgrade {
    const char* name;
    const char* file;
};

void PrintTo(const Downgrade& c, std::ostream* os)
{
    *os << c.name;
}


class DowngradeTest : public FirmwareUpdateTest, public ::testing::WithParamInterface<Downgrade> {};

// An image that is not newer than the scanner's 3100200: nothing is erased or written, the
// run succeeds and says so.
TEST_P(DowngradeTest, IsRefusedWithoutTouchingTheFlash)
{
    pushImage(GetParam().file, changedImage({0, 2}));
    SimulatedScanner& sim = startSim(4);

    const RunResult run = runTool({"-v"});
    sim.stop();

    expectSuccessReported(run);
    EXPECT_EQ(sim.flashImage(), baseImage());
    const WireTrace trace = sim.trace();
    EXPECT_EQ(trace.count("switch") + trace.count("erase") + trace.count("download") + trace.count("counter"), 0u);
    const std::string log = logText();
    EXPECT_NE(log.find("The image is not newer than the scanner's firmware"), std::string::npos) << log;
    EXPECT_NE(log.find("Nothing was written to the scanner in this run"), std::string::npos);
    EXPECT_EQ(log.find("The firmware was updated"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(NotNewer, DowngradeTest,
                         ::testing::Values(Downgrade{"Older", "3100199.bin"}, Downgrade{"Same", "3100200.bin"}),
                         [](const ::testing::TestParamInfo<Downgrade>& p) { return p.param.name; });

TEST_F(FirmwareUpdateTest, OverrideWritesAnOlderImage)
{
    const Bytes image = changedImage({2});
    pushImage("3100199.bin", image);
    setIni("FLASHID00", "FLASHOVERRIDE", "Y");
    SimulatedScanner& sim = startSim(4);

    const RunResult run = runTool({});
    sim.stop();

    expectSuccessReported(run);
    EXPECT_EQ(sim.flashImage(), image);
    EXPECT_EQ(sim.trace().erasedSections(), (std::vector<int>{2, 4}));
    EXPECT_EQ(logText().find("The image is not newer"), std::string::npos);
}

struct RefusedImage {
    const char* name;
    const char* file;
    unsigned code;
    void (*spoil)(Bytes&);
};

void PrintTo(const RefusedImage& c, std::ostream* os)
{
    *os << c.name;
}


class RefusedImageTest : public FirmwareUpdateTest, public ::testing::WithParamInterface<RefusedImage> {};

// An image that fails its own check or is not for this scanner is refused before the
// scanner is switched into flash mode: not one byte of it reaches the flash.
TEST_P(RefusedImageTest, NeverReachesTheFlash)
{
    const RefusedImage& c = GetParam();
    Bytes image = changedImage({0, 2});
    if (c.spoil != nullptr)
        c.spoil(image);
    pushImage(c.file, image);
    SimulatedScanner& sim = startSim(4);

    const RunResult run = runTool({});
    sim.stop();

    expectFailureReportedOnce(run, c.code);
    EXPECT_EQ(sim.flashImage(), baseImage());
    const WireTrace trace = sim.trace();
    EXPECT_EQ(trace.count("switch") + trace.count("erase") + trace.count("download"), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Images, RefusedImageTest,
    ::testing::Values(
        RefusedImage{"DamagedTrailer", "3100201.bin", 10, [](Bytes& b) { b[b.size() - 1] ^= 0xFF; }},
        RefusedImage{"DamagedBody", "3100201.bin", 10, [](Bytes& b) { b[0x12345] ^= 0x01; }},
        // The image of the other processor family does not fit a scanner of flash map 00.
        RefusedImage{"OtherFamily", "3100201.bin", 339,
                     [](Bytes& b) {
                         b[0x10D] = 'P';
                         b[0x10E] = 'X';
                         b[0x10F] = 'A';
                         fixTrailer(b);
                     }},
        RefusedImage{"NameWithoutNumber", "firmware.bin", 4, nullptr}),
    [](const ::testing::TestParamInfo<RefusedImage>& p) { return p.param.name; });

TEST_F(FirmwareUpdateTest, MissingImageIsReported)
{
    setIni("FLASHID00", "PUSHFILENAME", "3100201.bin,Y");
    SimulatedScanner& sim = startSim(4);

    const RunResult run = runTool({});
    sim.stop();

    expectFailureReportedOnce(run, 9);
    EXPECT_EQ(sim.trace().count("switch"), 0u);
}

// The scanner answers wrong CRCs for section 2 whatever is written: with FLASHRETRY 2 the
// section is written three times, then the update starts over once (again three times)
// and ends with 44. The scanner is still reset at the end.
TEST_F(FirmwareUpdateTest, SectionThatNeverVerifiesEndsWith44AfterOneRestart)
{
    pushImage("3100201.bin", changedImage({2}));
    setIni("FLASHID00", "FLASHRETRY", "2");
    SimulatedScanner& sim = startSim(4, {"--bad-crc", "2"});

    const RunResult run = runTool({});
    sim.stop();

    expectFailureReportedOnce(run, 44);
    const WireTrace trace = sim.trace();
    EXPECT_EQ(trace.erasedSections(), std::vector<int>(6, 2));
    EXPECT_EQ(countOf(logText(), "The section does not verify after FLASHRETRY rewrites"), 2u);
    EXPECT_EQ(trace.count("counter"), 0u);
    EXPECT_EQ(trace.count("reset"), 1u);
}

// The link drops in the middle of section 0's download and comes back: a new pass opens
// it again and writes what is still missing; the flash ends up equal to the image.
TEST_F(FirmwareUpdateTest, DroppedLinkLeadsToANewPassThenSuccess)
{
    const Bytes image = changedImage({0, 2});
    pushImage("3100201.bin", image);
    SimulatedScanner& sim = startSim(4, {"--drop", "download:5", "--relink-delay-ms", "200"});

    const RunResult run = runTool({});
    sim.stop();

    expectSuccessReported(run);
    EXPECT_EQ(sim.flashImage(), image);
    const WireTrace trace = sim.trace();
    EXPECT_TRUE(trace.hasEvent("link down"));
    // Section 0 is erased again in the new pass; sections 2 and 4 once, after that.
    EXPECT_EQ(trace.erasedSections(), (std::vector<int>{0, 0, 2, 4}));
}

// A link that drops at every download: the update gives up after a bounded number of
// passes instead of going on for as long as the link keeps failing, and ends with the code
// of the download that failed, not with "cannot open the link" (it opened every time).
TEST_F(FirmwareUpdateTest, RestartedPassesAreBoundedAndEndWithTheFailingDownloadsCode)
{
    pushImage("3100201.bin", changedImage({0}));
    setIni("FLASHID00", "FLASHRETRY", "2");
    SimulatedScanner& sim = startSim(4, {"--drop", "download:*", "--relink-delay-ms", "100"});

    const RunResult run = runTool({}, 5, 120);
    sim.stop();

    ASSERT_NE(run.exitCode, -1);
    expectFailureReportedOnce(run, 20);
    EXPECT_NE(run.console.find("No answer from the scanner while downloading data"), std::string::npos) << run.console;
    EXPECT_EQ(sim.trace().count("erase"), 3u) << "a first pass and FLASHRETRY 2 more";
    EXPECT_NE(logText().find("The update gives up after 3 passes over the sections"), std::string::npos) << logText();
}

// The scanner is in flash mode already: its firmware number cannot be asked, the version
// check is skipped with a warning, and the update goes ahead. Started as the desktop front
// end starts it, the marks also reach dummy.txt.
TEST_F(FirmwareUpdateTest, ScannerAlreadyInFlashMode)
{
    const Bytes image = changedImage({2});
    pushImage("3100201.bin", image);
    writeBytes(work("dummy.txt"), Bytes{'o', 'l', 'd'});
    SimulatedScanner& sim = startSim(4, {"--start-in-flash-mode"});

    const RunResult run = runTool({"-v", "-g"});
    sim.stop();

    expectSuccessReported(run);
    EXPECT_EQ(sim.flashImage(), image);
    const WireTrace trace = sim.trace();
    EXPECT_EQ(trace.count("part-number"), 0u);
    EXPECT_EQ(trace.count("switch"), 0u);
    EXPECT_EQ(trace.erasedSections(), (std::vector<int>{2, 4}));
    EXPECT_NE(logText().find("The scanner's firmware number is not known"), std::string::npos);

    const Bytes side = readBytes(work("dummy.txt"));
    const std::string sideText(side.begin(), side.end());
    EXPECT_EQ(sideText.rfind("old", 0), std::string::npos) << "the leftover file was replaced";
    EXPECT_NE(sideText.find("Section 2: erasing and writing ,.........10..\n"), std::string::npos) << sideText;
}


// A scanner of the older generation (firmware 100216) cannot report section CRCs that
// match an image: every section marked for update is written without the comparison, and
// such a scanner keeps no flash counter.
TEST_F(FirmwareUpdateTest, OlderGenerationScannerGetsEverySectionWithoutComparison)
{
    const Bytes image = changedImage({2});
    pushImage("3100201.bin", image);
    SimulatedScanner& sim = startSim(4, {"--part-number", "497-0100216"});

    const RunResult run = runTool({});
    sim.stop();

    expectSuccessReported(run);
    EXPECT_EQ(sim.flashImage(), image);
    const WireTrace trace = sim.trace();
    EXPECT_EQ(trace.erasedSections(), (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_LT(trace.firstIndexOf("erase"), trace.firstIndexOf("crc16")) << "no CRC asked before the first erase";
    EXPECT_EQ(trace.count("counter"), 0u);
}

// A section that is blank in the image is erased and nothing is sent to it, nor is it
// verified; a scanner without CRC-32 is compared on CRC-16 alone.
TEST_F(FirmwareUpdateTest, BlankSectionIsOnlyErasedAndCrc16AloneSufficesWithoutCrc32)
{
    Bytes image = baseImage();
    std::fill(image.begin() + static_cast<std::ptrdiff_t>(kSections[2].offset),
              image.begin() + static_cast<std::ptrdiff_t>(kSections[2].offset + kSections[2].size), 0xFF);
    fixTrailer(image);
    pushImage("3100201.bin", image);
    SimulatedScanner& sim = startSim(4, {"--ids", "0000010100"});

    const RunResult run = runTool({"-v"});
    sim.stop();

    expectSuccessReported(run);
    EXPECT_EQ(sim.flashImage(), image);
    const WireTrace trace = sim.trace();
    EXPECT_EQ(trace.erasedSections(), (std::vector<int>{2, 4}));
    EXPECT_TRUE(trace.downloadLengths(2).empty());
    EXPECT_EQ(trace.countInSection("crc16", 2), 1u) << "compared before, not verified after";
    EXPECT_EQ(trace.count("crc32"), 0u);
    EXPECT_NE(run.console.find("blank after erasing, nothing to write"), std::string::npos) << run.console;
    EXPECT_EQ(logText().find("CRC-32"), std::string::npos);
}

struct UnknownModel {
    const char* name;
    const char* ids;
};

void PrintTo(const UnknownModel& c, std::ostream* os)
{
    *os << c.name;
}

class UnknownModelTest : public FirmwareUpdateTest, public ::testing::WithParamInterface<UnknownModel> {};

// A "PXA" image whose model code is none of the known ones was made for no known scanner:
// it is refused as not fitting before the scanner is switched into flash mode, on a
// scanner of either family.
TEST_P(UnknownModelTest, ImageIsRefusedBeforeAnythingIsErased)
{
    const std::vector<std::string> identity = {"--ids", GetParam().ids};
    const std::string section = std::string("FLASHID") + std::string(GetParam().ids).substr(0, 2);
    setFlashSection(section);
    Bytes image = changedImage({2}, identity);
    image[0x10D] = 'P';
    image[0x10E] = 'X';
    image[0x10F] = 'A';
    for (std::size_t i = 0; i < 4; ++i)
        image[0x40C + i] = static_cast<std::uint8_t>("ZZZZ"[i]);
    fixTrailer(image);
    writeBytes(work("3100201.bin"), image);
    SimulatedScanner& sim = startSim(4, identity);

    const RunResult run = runTool({"-v"});
    sim.stop();

    expectFailureReportedOnce(run, 339);
    EXPECT_NE(run.console.find("The firmware image is not for this scanner model"), std::string::npos) << run.console;
    const WireTrace trace = sim.trace();
    EXPECT_EQ(trace.count("switch") + trace.count("erase") + trace.count("download"), 0u);
}

INSTANTIATE_TEST_SUITE_P(Families, UnknownModelTest,
                         ::testing::Values(UnknownModel{"BinFamilyScanner", "0000010180"},
                                           UnknownModel{"PxaFamilyScanner", "0100010180"}),
                         [](const ::testing::TestParamInfo<UnknownModel>& p) { return p.param.name; });

// A scanner of the "PXA" family (flash map 01) that reports the large flash ("8"): the
// update visits sections 0 to 66 whatever the image's section count, and skips those the
// image does not have. Flash map 01 files carry their trailing CRC after the last
// section, so only the changed section is written.
TEST_F(FirmwareUpdateTest, LargeIntelFlashVisits67Sections)
{
    const std::vector<std::string> identity = {"--ids", "0100010180"};
    setFlashSection("FLASHID01");
    const Bytes image = changedImage({2}, identity);
    writeBytes(work("3100201.bin"), image);
    std::vector<std::string> options = identity;
    options.insert(options.end(), {"--flash-size", "8"});
    SimulatedScanner& sim = startSim(4, options);

    const RunResult run = runTool({"-v"});
    sim.stop();

    expectSuccessReported(run);
    EXPECT_EQ(sim.flashImage(), Bytes(image.begin(), image.end() - 2));
    const WireTrace trace = sim.trace();
    EXPECT_GE(trace.count("flash-size"), 1u);
    EXPECT_EQ(trace.erasedSections(), (std::vector<int>{2}));
    const std::string log = logText();
    EXPECT_EQ(log.find("Section 4 is not marked for update"), std::string::npos) << log;
    EXPECT_NE(log.find("Section 5 is not marked for update; skipped"), std::string::npos) << log;
    EXPECT_NE(log.find("Section 66 is not marked for update; skipped"), std::string::npos);
    EXPECT_EQ(log.find("Section 67 "), std::string::npos);
}

} // namespace
} // namespace e2e
