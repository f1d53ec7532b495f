// Flash operations on the simulated scanner: section selection, erase, offsets,
// downloads and uploads in both forms, update, CRCs, EEPROM, mode changes, and the
// memory it writes out on exit.
#include <cstdio>

#include "SimCrc.h"
#include "SimHarness.h"

namespace {

std::string hex4(unsigned v)
{
    char t[8];
    std::snprintf(t, sizeof t, "%04X", v & 0xFFFF);
    return t;
}

std::string hex8(unsigned v)
{
    char t[12];
    std::snprintf(t, sizeof t, "%08X", v);
    return t;
}

// The binary download of flash mode: "0U'", CRC-16 low byte, high byte, the bytes.
Bytes binaryDownload(const Bytes& data)
{
    const std::uint16_t crc = sim::crc16(data.data(), data.size());
    Bytes r(5 + data.size());
    r[0] = '0';
    r[1] = 'U';
    r[2] = '\'';
    r[3] = static_cast<unsigned char>(crc & 0xFF);
    r[4] = static_cast<unsigned char>(crc >> 8);
    std::copy(data.begin(), data.end(), r.begin() + 5);
    return r;
}

class SimFlashTest : public ::testing::Test {
protected:
    void startInFlashMode(std::vector<std::string> extra = {})
    {
        extra.push_back("--start-in-flash-mode");
        ASSERT_TRUE(sim_.start(extra));
    }

    std::string crc16Reply(const Bytes& section) const
    {
        return "01" + hex4(sim::crc16(section.data(), section.size()));
    }

    SimHarness sim_;
};

TEST_F(SimFlashTest, BinaryDownloadUpdateUploadAndCrcsInFlashMode)
{
    startInFlashMode({"--dump-dir", sim_.dir()});
    EXPECT_EQ(sim_.exchange("0U#02", 2), "01");
    EXPECT_EQ(sim_.exchange("0U%", 2), "01");
    Bytes expected(0x4000, 0xFF);
    EXPECT_EQ(sim_.exchange("0U$", 6), crc16Reply(expected));

    const Bytes data = {0x11, 0x22, 0x33, 0x44};
    EXPECT_EQ(sim_.exchange("0U&00100004", 2), "01");
    // The request of four bytes 11 22 33 44 carries CRC 0x01D6 low byte first.
    EXPECT_EQ(binaryDownload(data), (Bytes{'0', 'U', '\'', 0xD6, 0x01, 0x11, 0x22, 0x33, 0x44}));
    EXPECT_EQ(sim_.exchange(binaryDownload(data), 2), bytesOf("01"));
    // Downloaded data waits for the update: the section is still blank.
    EXPECT_EQ(sim_.exchange("0U$", 6), crc16Reply(expected));
    EXPECT_EQ(sim_.exchange("0U(", 2), "01");
    std::copy(data.begin(), data.end(), expected.begin() + 0x10);
    EXPECT_EQ(sim_.exchange("0U$", 6), crc16Reply(expected));
    EXPECT_EQ(sim_.exchange("0U+", 10), "01" + hex8(sim::crc32(expected.data(), expected.size())));

    // Upload in flash mode: CRC low byte, high byte, then the bytes.
    EXPECT_EQ(sim_.exchange("0U&000E0008", 2), "01");
    EXPECT_EQ(sim_.exchange(bytesOf("0U)"), 10),
              (Bytes{0x7A, 0x49, 0xFF, 0xFF, 0x11, 0x22, 0x33, 0x44, 0xFF, 0xFF}));

    // The extended offset form (five digits) addresses the same bytes.
    EXPECT_EQ(sim_.exchange("0U-000100004", 2), "01");
    EXPECT_EQ(sim_.exchange(bytesOf("0U)"), 6), (Bytes{0xD6, 0x01, 0x11, 0x22, 0x33, 0x44}));

    ASSERT_EQ(sim_.stop(), 0);
    EXPECT_EQ(readBytes(sim_.path("section-02.bin")), expected);
}

TEST_F(SimFlashTest, AsciiFormsOutsideFlashMode)
{
    ASSERT_TRUE(sim_.start({"--flash-ops-in-normal-mode"}));
    EXPECT_EQ(sim_.exchange("0U#03", 2), "01");
    EXPECT_EQ(sim_.exchange("0U%", 2), "01");
    EXPECT_EQ(sim_.exchange("0U&00000002", 2), "01");
    // AB 01: CRC-16 0xC9ED as four hex digits, then two hex digits per byte (11 bytes).
    EXPECT_EQ(sim_.exchange("0U'C9EDAB01", 2), "01");
    EXPECT_EQ(sim_.exchange("0U(", 2), "01");
    // Upload outside flash mode: hex text of the CRC (high byte first) and the bytes.
    EXPECT_EQ(sim_.exchange("0U)", 8), "C9EDAB01");
    // 16 bytes come back as 2 x 16 + 4 characters.
    EXPECT_EQ(sim_.exchange("0U&00000010", 2), "01");
    EXPECT_EQ(sim_.exchange("0U)", 36).substr(4), "AB01" + std::string(28, 'F'));
}

TEST_F(SimFlashTest, BadDownloadsAreRefusedAndNothingIsWritten)
{
    startInFlashMode();
    EXPECT_EQ(sim_.exchange("0U#02", 2), "01");
    EXPECT_EQ(sim_.exchange("0U%", 2), "01");
    EXPECT_EQ(sim_.exchange("0U&00000002", 2), "01");
    EXPECT_EQ(sim_.exchange(Bytes{'0', 'U', '\'', 0xEE, 0xC9, 0xAB, 0x01}, 2), bytesOf("0C"));  // CRC off by one
    EXPECT_EQ(sim_.exchange("0U(", 2), "02");  // nothing to update
    EXPECT_EQ(sim_.exchange("0U$", 6), "01" + hex4(sim::crc16(Bytes(0x4000, 0xFF).data(), 0x4000)));
}

TEST_F(SimFlashTest, ProgrammingOverDataThatWasNotErasedOnlyClearsBits)
{
    startInFlashMode();
    EXPECT_EQ(sim_.exchange("0U#02", 2), "01");
    EXPECT_EQ(sim_.exchange("0U%", 2), "01");
    for (const Bytes& data : {Bytes{0xAB}, Bytes{0x0F}}) {
        EXPECT_EQ(sim_.exchange("0U&00000001", 2), "01");
        EXPECT_EQ(sim_.exchange(binaryDownload(data), 2), bytesOf("01"));
        EXPECT_EQ(sim_.exchange("0U(", 2), "01");
    }
    EXPECT_EQ(sim_.exchange("0U&00000001", 2), "01");
    const Bytes reply = sim_.exchange(bytesOf("0U)"), 3);
    ASSERT_EQ(reply.size(), 3u);
    EXPECT_EQ(reply[2], 0x0B);  // 0xAB AND 0x0F
}

TEST_F(SimFlashTest, RangeAndSelectionErrors)
{
    startInFlashMode();
    struct Case {
        const char* request;
        const char* status;
    };
    const Case cases[] = {
        {"0U$", "00"},           // CRC with no section selected
        {"0U%", "02"},           // erase with no section selected
        {"0U&00000010", "02"},   // offset with no section selected
        {"0U)", "02"},           // upload with nothing selected
        {"0U#63", "02"},         // no section 0x63
        {"0U#0G", "03"},         // not a number
        {"0U#03", "01"},
        {"0U)", "02"},           // upload with no offset selected
        {"0U&40000001", "03"},   // offset past the end of the 0x4000-byte section
        {"0U&3FFF0002", "04"},   // runs past the end
        {"0U&00000000", "04"},   // nothing to move
        {"0U&3FFF0001", "01"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        EXPECT_EQ(sim_.exchange(c.request, 2), c.status);
    }
}

TEST_F(SimFlashTest, FlashOperationsNeedFlashModeWhichSwitchAndResetChange)
{
    ASSERT_TRUE(sim_.start());
    for (const char* request : {"0U#02", "0U$", "0U+", "0U%", "0U&00000001", "0U(", "0U)"}) {
        SCOPED_TRACE(request);
        EXPECT_EQ(sim_.exchange(request, 2), "0F");
    }
    // A download outside flash mode is drained and refused as a whole.
    EXPECT_EQ(sim_.exchange(Bytes{'0', 'U', '\'', 0xED, 0xC9, 0xAB, 0x01}, 2), bytesOf("0F"));
    EXPECT_EQ(sim_.exchange("0U ", 2), "01");
    EXPECT_EQ(sim_.exchange("0U#02", 2), "01");
    EXPECT_EQ(sim_.exchange("0U ", 2), "01");  // already there
    EXPECT_EQ(sim_.exchange("0U*", 2), "01");
    EXPECT_EQ(sim_.exchange("0U#02", 2), "0F");
}

// The tool asks whether a scanner is in flash mode by selecting section 4: the default
// flash of either family has one, so the answer tells the mode and not the layout.
TEST(SimFlashModeProbeTest, SelectingSection4AnswersByTheMode)
{
    struct Case {
        std::vector<std::string> options;
        const char* atStart;
    };
    const Case cases[] = {
        {{}, "0F"},
        {{"--start-in-flash-mode"}, "01"},
        {{"--ids", "0300010180"}, "0F"},
        {{"--ids", "0300010180", "--start-in-flash-mode"}, "01"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.options));
        SimHarness sim;
        ASSERT_TRUE(sim.start(c.options));
        EXPECT_EQ(sim.exchange("0U#04", 2), c.atStart);
        EXPECT_EQ(sim.exchange("0U ", 2), "01");
        EXPECT_EQ(sim.exchange("0U#04", 2), "01");
        EXPECT_EQ(sim.exchange("0U#05", 2), "02");  // and no section after it
        EXPECT_EQ(sim.exchange("0U*", 2), "01");
        EXPECT_EQ(sim.exchange("0U#04", 2), "0F");
    }
}

TEST_F(SimFlashTest, EepromWriteOfTwiceItsSizeCarriesTheUserDefinitionArea)
{
    startInFlashMode({"--dump-dir", sim_.dir()});
    EXPECT_EQ(sim_.exchange("0U#C0", 2), "01");  // section 192
    EXPECT_EQ(sim_.exchange("0U&00000400", 2), "01");
    Bytes download(1024);
    for (std::size_t i = 0; i < download.size(); ++i)
        download[i] = static_cast<unsigned char>(i < 512 ? i % 100 : 0xFF - i % 200);
    EXPECT_EQ(sim_.exchange(binaryDownload(download), 2), bytesOf("01"));
    EXPECT_EQ(sim_.exchange("0U(", 2), "01");
    const Bytes userDefinition(download.begin(), download.begin() + 512);
    const Bytes eeprom(download.begin() + 512, download.end());
    // Reading the EEPROM returns its contents, the second half of the write.
    EXPECT_EQ(sim_.exchange("0U&00000200", 2), "01");
    const Bytes upload = sim_.exchange(bytesOf("0U)"), 514);
    ASSERT_EQ(upload.size(), 514u);
    EXPECT_EQ(Bytes(upload.begin() + 2, upload.end()), eeprom);
    EXPECT_EQ(sim_.exchange("0U$", 6), "01" + hex4(sim::crc16(eeprom.data(), eeprom.size())));
    // Reading twice the size is no read.
    EXPECT_EQ(sim_.exchange("0U&00000400", 2), "01");
    EXPECT_EQ(sim_.exchange("0U)", 2), "03");
    ASSERT_EQ(sim_.stop(), 0);
    EXPECT_EQ(readBytes(sim_.path("eeprom.bin")), eeprom);
    EXPECT_EQ(readBytes(sim_.path("user-definition.bin")), userDefinition);
}

TEST_F(SimFlashTest, FlashCounterIsCountedAndReported)
{
    startInFlashMode();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(sim_.exchange("0U,", 2), "01");
    ASSERT_EQ(sim_.stop(), 0);
    EXPECT_NE(textOf(readBytes(sim_.path("trace.txt"))).find("flash counter 3"), std::string::npos);
}

} // namespace

namespace {

// A reset after a flash write starts the new firmware, which reports its own part number;
// an EEPROM write does not change the firmware, nor does a write that is still pending.
TEST_F(SimFlashTest, ResetAfterAFlashWriteReportsTheUpdatedPartNumber)
{
    startInFlashMode({"--updated-part-number", "497-3100201"});
    const Bytes data = {0x11, 0x22, 0x33, 0x44};
    EXPECT_EQ(sim_.exchange("0U#C0", 2), "01");
    EXPECT_EQ(sim_.exchange("0U&00000004", 2), "01");
    EXPECT_EQ(sim_.exchange(binaryDownload(data), 2), bytesOf("01"));
    EXPECT_EQ(sim_.exchange("0U(", 2), "01");
    EXPECT_EQ(sim_.exchange("0U#02", 2), "01");
    EXPECT_EQ(sim_.exchange("0U&00100004", 2), "01");
    EXPECT_EQ(sim_.exchange(binaryDownload(data), 2), bytesOf("01"));
    EXPECT_EQ(sim_.exchange("0U*", 2), "01");
    EXPECT_EQ(sim_.exchange("0U!", 11), "497-3100200");

    EXPECT_EQ(sim_.exchange("0U ", 2), "01");
    EXPECT_EQ(sim_.exchange("0U#02", 2), "01");
    EXPECT_EQ(sim_.exchange("0U&00100004", 2), "01");
    EXPECT_EQ(sim_.exchange(binaryDownload(data), 2), bytesOf("01"));
    EXPECT_EQ(sim_.exchange("0U(", 2), "01");
    EXPECT_EQ(sim_.exchange("0U!", 11), "497-3100200");  // still in flash mode
    EXPECT_EQ(sim_.exchange("0U*", 2), "01");
    EXPECT_EQ(sim_.exchange("0U!", 11), "497-3100201");
}

} // namespace
