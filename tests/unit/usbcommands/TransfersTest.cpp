// The USB commands whose shape depends on their numbers: polled long operations, offsets in
// both forms, downloads in report-sized messages, uploads in 59-byte blocks.
#include "UsbBench.h"

namespace usbtest {
namespace {

// Each in-progress answer is followed by a new request, so three replies cost three requests. The
// final status 06 carries BE EF, which is read high byte first as 0xBEEF.
TEST_F(UsbBench, Crc16WaitsOutInProgressAnswers)
{
    ASSERT_EQ(openLink(), 0);
    CParamObj param = block();
    scanner->answer({kInProgress});
    scanner->answer({kInProgress});
    scanner->answer({Bytes{0x50, 0x03, 0x08, 0x00, 0x06, 0xBE, 0xEF}});
    EXPECT_EQ(commands->invokeCmd(GET_CRC16, &param), 0);
    EXPECT_EQ(param.crc16, 0xBEEF);
    EXPECT_EQ(sent(3).size(), 3u);
}

TEST_F(UsbBench, Crc32IsTakenMostSignificantByteFirst)
{
    ASSERT_EQ(openLink(), 0);
    CParamObj param = block();
    // After the prefix and the status 06, the four bytes 12 34 56 78 give 0x12345678.
    scanner->answer({Bytes{0x50, 0x03, 0x08, 0x00, 0x06, 0x12, 0x34, 0x56, 0x78}});
    EXPECT_EQ(commands->invokeCmd(GET_CRC32, &param), 0);
    EXPECT_EQ(param.crc32, 0x12345678u);
}

struct OffsetCase {
    std::string name;
    bool intel;
    std::uint32_t offset;
    // Each case holds its offset form, the expected message for the offset, or an empty message
    // together with the log text of the refusal.
    Bytes expected; // the message; empty: refused before anything is sent
    std::string refusal; // what the log says of a refused offset
};

void PrintTo(const OffsetCase& c, std::ostream* out)
{
    *out << c.name;
}

class UsbOffsets : public UsbBench, public ::testing::WithParamInterface<OffsetCase> {};

TEST_P(UsbOffsets, OffsetForms)
{
    const OffsetCase& c = GetParam();
    ASSERT_EQ(openLink(), 0);
    utility->setIntel(c.intel);
    CParamObj param = block();
    param.offset = c.offset;
    // The length 0x0100 shows up as the final two bytes 01 00 of every expected message.
    param.length = 0x0100;
    if (c.expected.empty()) {
        // The result of a refused offset, not of a scanner that does not answer.
        EXPECT_EQ(commands->invokeCmd(SELECT_FLASH_SECTION_OFFSET, &param), 38);
        EXPECT_EQ(scanner->requestCount(), 0u);
        EXPECT_TRUE(logHas(c.refusal)) << logText();
        return;
    }
    scanner->answer({kAck});
    EXPECT_EQ(commands->invokeCmd(SELECT_FLASH_SECTION_OFFSET, &param), 0);
    EXPECT_EQ(sent(1).at(0), message(c.expected));
}

// Refusals traced: 0x12345 is 74565, which is above 65535 for the short form (message 437), and in
// the extended form its low byte 0x45 means it is not a multiple of 256 (message 438).
INSTANTIATE_TEST_SUITE_P(
    Forms, UsbOffsets,
    ::testing::Values(
        // Short form: offset low byte first, length high byte first.
        OffsetCase{"Short", false, 0x2345, {0x35, 0x1D, 0x06, 0x45, 0x23, 0x01, 0x00}, {}},
        // Extended form: bits 16-23, 8-15, 24-31, then the length.
        OffsetCase{"Extended", true, 0x02012300, {0x35, 0x1D, 0x0D, 0x01, 0x23, 0x02, 0x01, 0x00}, {}},
        // An offset the form cannot carry would put the data elsewhere: refused.
        OffsetCase{"ShortPast16Bits", false, 0x12345, {}, logged(437, "74565 65535")},
        OffsetCase{"ExtendedNotOnABlock", true, 0x12345, {}, logged(438, "74565 256")}),
    [](const ::testing::TestParamInfo<OffsetCase>& p) { return p.param.name; });

TEST_F(UsbBench, SectionPastTheRequestsByteIsRefusedUnsent)
{
    // Cut to its low byte, section 0x100 would select section 0.
    ASSERT_EQ(openLink(), 0);
    CParamObj param = block();
    param.section = 0x100;
    // 256 is above the one-byte limit 255, so the request ends with 35, nothing is sent, and
    // message 436 logs both numbers.
    EXPECT_EQ(commands->invokeCmd(SELECT_FLASH_SECTION, &param), 35);
    EXPECT_EQ(scanner->requestCount(), 0u);
    EXPECT_TRUE(logHas(logged(436, "256 255"))) << logText();
}

struct DownloadCase {
    std::string name;
    std::size_t length;
    std::size_t messages;
};

void PrintTo(const DownloadCase& c, std::ostream* out)
{
    *out << c.name;
}

class UsbDownloads : public UsbBench, public ::testing::WithParamInterface<DownloadCase> {};

// The image is cut into 62-byte pieces behind the command bytes 35 1B, and the last piece is
// padded with zeros. For example, 125 bytes give 62 + 62 + 1, so three messages, the last carrying
// 1 image byte and 61 zeros.
TEST_P(UsbDownloads, WholeMessagesThenTheRestZeroFilled)
{
    const DownloadCase& c = GetParam();
    ASSERT_EQ(openLink(), 0);
    const std::size_t d = commands->getMaxDataSize();
    ASSERT_EQ(d, 62u) << "a 65-byte output report carries 62 image bytes";
    CParamObj param = block();
    param.offset = 5; // the image bytes are taken from extra at the offset
    param.length = static_cast<std::uint16_t>(c.length);
    // extra must hold the offset plus the length; a shorter buffer is refused, as the next test
    // shows.
    param.extra.resize(5 + c.length);
    for (std::size_t i = 0; i < param.extra.size(); ++i)
        param.extra[i] = static_cast<std::uint8_t>(i * 7 + 1);
    for (std::size_t i = 0; i < c.messages; ++i)
        scanner->answer({kAck});
    EXPECT_EQ(commands->invokeCmd(DOWNLOAD_TO_SECTION_OFFSET, &param), 0);
    const std::vector<Bytes> messages = sent(c.messages);
    ASSERT_EQ(messages.size(), c.messages);
    Bytes image;
    for (const Bytes& m : messages) {
        EXPECT_EQ(m[0], 0x35);
        EXPECT_EQ(m[1], 0x1B);
        // sent() has already dropped the report id, so after the two command bytes each message
        // holds exactly d image bytes.
        image.insert(image.end(), m.begin() + 2, m.end());
    }
    ASSERT_EQ(image.size(), c.messages * d);
    for (std::size_t i = 0; i < image.size(); ++i)
        EXPECT_EQ(image[i], i < c.length ? param.extra[5 + i] : 0) << "image byte " << i;
}

INSTANTIATE_TEST_SUITE_P(Lengths, UsbDownloads,
                         ::testing::Values(DownloadCase{"LessThanOneMessage", 10, 1},
                                           DownloadCase{"ExactlyOneMessage", 62, 1},
                                           DownloadCase{"TwoWholeMessages", 124, 2},
                                           DownloadCase{"OneByteMore", 125, 3}),
                         [](const ::testing::TestParamInfo<DownloadCase>& p) { return p.param.name; });

TEST_F(UsbBench, DownloadBeyondTheImageIsRefusedUnsent)
{
    ASSERT_EQ(openLink(), 0);
    CParamObj param = block();
    param.offset = 10;
    param.length = 100;
    param.extra.assign(100, 0);
    // Offset 10 plus length 100 reaches 110, past the 100 bytes of extra, so the command gives 49
    // before anything is sent.
    EXPECT_EQ(commands->invokeCmd(DOWNLOAD_TO_SECTION_OFFSET, &param), 49);
    EXPECT_EQ(scanner->requestCount(), 0u);
}

struct UploadCase {
    std::string name;
    std::size_t length;
    std::size_t replies;
};

void PrintTo(const UploadCase& c, std::ostream* out)
{
    *out << c.name;
}

class UsbUploads : public UsbBench, public ::testing::WithParamInterface<UploadCase> {};

TEST_P(UsbUploads, BlocksOf59Bytes)
{
    const UploadCase& c = GetParam();
    ASSERT_EQ(openLink(), 0);
    // Each reply carries 59 bytes of memory after 50 03 08 and a flag byte, which is 0x10 on every
    // reply but the last and 0x00 on the last. For 119 bytes that means 59 + 59 + 1, so three
    // replies.
    Bytes memory(c.replies * 59);
    for (std::size_t i = 0; i < memory.size(); ++i)
        memory[i] = static_cast<std::uint8_t>(i + 3);
    std::vector<Bytes> reports;
    for (std::size_t r = 0; r < c.replies; ++r) {
        Bytes reply{0x50, 0x03, 0x08, static_cast<std::uint8_t>(r + 1 < c.replies ? 0x10 : 0x00)};
        reply.insert(reply.end(), memory.begin() + static_cast<long>(r * 59),
                     memory.begin() + static_cast<long>(r * 59 + 59));
        reports.push_back(testsupport::ScriptedHidDevice::scannerReport(reply));
    }
    scanner->answerReports(reports);
    // The buffer is 10 bytes longer than asked for and filled with 0xEE, so a write past the
    // length would show at data[length].
    CParamObj param = block(c.length + 10);
    std::fill(param.data.begin(), param.data.end(), 0xEE);
    param.length = static_cast<std::uint16_t>(c.length);
    EXPECT_EQ(commands->invokeCmd(UPLOAD_FROM_SECTION_OFFSET, &param), 0);
    EXPECT_EQ(sent(1).size(), 1u) << "one request for all the blocks";
    EXPECT_EQ(Bytes(param.data.begin(), param.data.begin() + static_cast<long>(c.length)),
              Bytes(memory.begin(), memory.begin() + static_cast<long>(c.length)));
    EXPECT_EQ(param.data[c.length], 0xEE) << "nothing is written past the length asked for";
}

INSTANTIATE_TEST_SUITE_P(Lengths, UsbUploads,
                         ::testing::Values(UploadCase{"TwoWholeBlocks", 118, 2}, UploadCase{"OneByteMore", 119, 3},
                                           UploadCase{"PartOfOneBlock", 10, 1}),
                         [](const ::testing::TestParamInfo<UploadCase>& p) { return p.param.name; });

TEST_F(UsbBench, UploadOfNothingSendsNothing)
{
    ASSERT_EQ(openLink(), 0);
    CParamObj param = block();
    param.length = 0;
    // A length of 0 returns 0 without sending a single request.
    EXPECT_EQ(commands->invokeCmd(UPLOAD_FROM_SECTION_OFFSET, &param), 0);
    EXPECT_EQ(scanner->requestCount(), 0u);
}

} // namespace
} // namespace usbtest
