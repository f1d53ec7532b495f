// The configuration request's frame for every prefix / terminator / block-check combination:
// the six bytes written, the reply length awaited, and the retry with the check character
// toggled (or repeated when both prefix and terminator frame the request).
#include "SerialBench.h"
#include "engine/Result.h"

namespace serialtest {
namespace {

// One framing setup under test: the prefix and terminator bytes (0 adds no byte, as the rows
// show), whether the block check is on, and, for both the first attempt and the retry, the six
// bytes the peer must receive and the reply length that attempt waits for.
struct FrameRow {
    std::uint16_t prefix;
    std::uint16_t terminator;
    bool bcc;
    // Each frame is six bytes because every scripted step reads six; unused positions at the end
    // are zero.
    Bytes first;
    // The base is 43 with no framing, plus one per framing byte in the frame. For example, P0T3Bcc
    // sends terminator 3 and check 0x72, so it waits for 45.
    std::size_t firstReply;
    Bytes retry;
    std::size_t retryReply;
};

const std::vector<FrameRow>& frameRows()
{
    // Built once on first call; ValuesIn copies the rows into the test parameters.
    static const std::vector<FrameRow> rows = {
        {0, 0, false, {'0', 'A', 0, 0, 0, 0}, 43, {'0', 'A', 0x71, 0, 0, 0}, 44},
        {0, 0, true, {'0', 'A', 0x71, 0, 0, 0}, 44, {'0', 'A', 0, 0, 0, 0}, 43},
        {0, 3, true, {'0', 'A', 3, 0x72, 0, 0}, 45, {'0', 'A', 3, 0, 0, 0}, 44},
        {0, 3, false, {'0', 'A', 3, 0, 0, 0}, 44, {'0', 'A', 3, 0x72, 0, 0}, 45},
        {2, 0, true, {2, '0', 'A', 0x71, 0, 0}, 45, {2, '0', 'A', 0, 0, 0}, 44},
        {2, 0, false, {2, '0', 'A', 0, 0, 0}, 44, {2, '0', 'A', 0x71, 0, 0}, 45},
        // Prefix and terminator both: the retry repeats the first frame.
        {2, 3, true, {2, '0', 'A', 3, 0x72, 0}, 46, {2, '0', 'A', 3, 0x72, 0}, 46},
        {2, 3, false, {2, '0', 'A', 3, 0, 0}, 45, {2, '0', 'A', 3, 0, 0}, 45},
        // The check character is 0x71 XOR the terminator, whatever the prefix.
        {0x1B, 0x0D, true, {0x1B, '0', 'A', 0x0D, 0x71 ^ 0x0D, 0}, 46, {0x1B, '0', 'A', 0x0D, 0x71 ^ 0x0D, 0}, 46},
    };
    return rows;
}

// Gives names such as "P0T3Bcc" or "P27T13Bcc". Names must be unique, so a new row that repeats
// another row's prefix, terminator and check flag would clash.
std::string rowName(const ::testing::TestParamInfo<FrameRow>& info)
{
    return "P" + std::to_string(info.param.prefix) + "T" + std::to_string(info.param.terminator) +
           (info.param.bcc ? "Bcc" : "NoBcc");
}

// Lets a failing row print as its framing rather than as a raw dump of the struct.
void PrintTo(const FrameRow& row, std::ostream* os)
{
    *os << "P" << row.prefix << " T" << row.terminator << (row.bcc ? " BCC" : "");
}

// Returns exactly length bytes: the fixed text padded with commas. A length shorter than the text
// cuts the text off.
Bytes record(std::size_t length)
{
    Bytes reply = bytesOf("00,QS6000,X1,SN0042,FW1234");
    reply.resize(length, ',');
    return reply;
}

class SerialConfigurationFrameTest : public SerialBench, public ::testing::WithParamInterface<FrameRow> {
protected:
    // The row's framing goes into the current com parameters before the link opens. A fatal
    // failure here stops the test before its body runs.
    void SetUp() override
    {
        SerialBench::SetUp();
        const FrameRow& row = GetParam();
        CCurrentComParam* com = config.getCurrentComParam();
        com->setPrefixByte(row.prefix);
        com->setTerminatorByte(row.terminator);
        com->setBcc(row.bcc);
        ASSERT_EQ(openOperatingLink(), 0);
    }
};

TEST_P(SerialConfigurationFrameTest, FirstFrameAwaitsTheBodyAndOneByteForEachFramingByte)
{
    const FrameRow& row = GetParam();
    CParamObj p = block();
    // 0xFFFF keeps a call that never ran from looking like success, which is 0.
    std::uint16_t result = 0xFFFF;
    const Bytes reply = record(row.firstReply);
    const Bytes sent = exchange({{6, reply}}, [&] { result = commands->invokeCmd(REQUEST_CONFIGURATION, &p); });
    EXPECT_EQ(sent, row.first);
    EXPECT_EQ(result, 0);
    // Only the reply's length is compared, because block() may hand out a larger data buffer.
    EXPECT_EQ(Bytes(p.data.begin(), p.data.begin() + static_cast<std::ptrdiff_t>(reply.size())), reply);
    EXPECT_TRUE(logHas(logged(279)));
}

TEST_P(SerialConfigurationFrameTest, ShortFirstReplyIsRetriedWithTheOtherFrame)
{
    const FrameRow& row = GetParam();
    CParamObj p = block();
    std::uint16_t result = 0xFFFF;
    // The first reply is one byte short, so the first attempt fails and the other frame is sent.
    // For P0T0NoBcc, 42 bytes arrive against 43 awaited, then the retry adds 0x71 and gets its 44.
    const Bytes sent = exchange({{6, record(row.firstReply - 1)}, {6, record(row.retryReply)}},
                                [&] { result = commands->invokeCmd(REQUEST_CONFIGURATION, &p); });
    EXPECT_EQ(sent, row.first + row.retry);
    EXPECT_EQ(result, 0);
}

TEST_P(SerialConfigurationFrameTest, RetryThatFailsToo)
{
    const FrameRow& row = GetParam();
    CParamObj p = block();
    std::uint16_t result = 0;
    // Silence on the first attempt and one byte short on the retry mean both attempts fail, giving
    // 56.
    const Bytes sent = exchange({{6, {}}, {6, record(row.retryReply - 1)}},
                                [&] { result = commands->invokeCmd(REQUEST_CONFIGURATION, &p); });
    EXPECT_EQ(sent, row.first + row.retry);
    EXPECT_EQ(result, 56);
}

INSTANTIATE_TEST_SUITE_P(EveryFraming, SerialConfigurationFrameTest, ::testing::ValuesIn(frameRows()), rowName);

class SerialConfigurationLinkTest : public SerialBench {};

TEST_F(SerialConfigurationLinkTest, ClosedLinkOrSmallBufferSendNothing)
{
    ASSERT_EQ(openOperatingLink(), 0);
    // The bench's framing needs up to 45 bytes.
    CParamObj small = block(44);
    std::uint16_t tooSmall = 0;
    Bytes sent = exchange({}, [&] { tooSmall = commands->invokeCmd(REQUEST_CONFIGURATION, &small); });
    EXPECT_EQ(tooSmall, Result::OutOfMemory);
    EXPECT_TRUE(sent.empty());

    // Once the link is closed, the command writes nothing and gives 64.
    commands->close();
    CParamObj p = block();
    std::uint16_t closed = 0;
    sent = exchange({}, [&] { closed = commands->invokeCmd(REQUEST_CONFIGURATION, &p); });
    EXPECT_EQ(closed, 64);
    EXPECT_TRUE(sent.empty());
}

TEST_F(SerialConfigurationLinkTest, DroppedLinkFailsBothAttempts)
{
    ASSERT_EQ(openOperatingLink(), 0);
    // The link drops before the command, so both attempts fail to send. That is why the send error
    // is logged exactly twice.
    peer->dropLink();
    CParamObj p = block();
    EXPECT_EQ(commands->invokeCmd(REQUEST_CONFIGURATION, &p), 56);
    EXPECT_EQ(logCount(logged(277, "-")), 2);
    EXPECT_TRUE(logHas("Send Message Error - "));
}

} // namespace
} // namespace serialtest
