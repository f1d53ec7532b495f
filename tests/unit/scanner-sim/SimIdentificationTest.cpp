// Identification, query, configuration and release-one requests, byte for byte.
#include "SimHarness.h"

namespace {

struct Exchange {
    std::string request;
    std::string reply;
};

void expectExchanges(SimHarness& sim, const std::vector<Exchange>& exchanges)
{
    for (const Exchange& e : exchanges) {
        SCOPED_TRACE(e.request);
        EXPECT_EQ(sim.exchange(e.request, e.reply.size()), e.reply);
    }
}

TEST(SimIdentificationTest, DefaultScannerAnswersEveryQuery)
{
    SimHarness sim;
    ASSERT_TRUE(sim.start());
    expectExchanges(sim, {
        {"0U\"", "00000101809188"},       // ids 00 00 01 01 80, then their CRC-16 0x9188
        {"0U!", "497-3100200"},
        {"0U/", "0512345678"},
        {"0U0", "84001234"},
        {std::string("0U."), std::string("FLASHSIZE:4\0", 12)},
        {"0U#04", "0F"},                   // not in flash mode
        {"0U,", "01"},
    });
}

TEST(SimIdentificationTest, IdentityComesFromTheOptions)
{
    SimHarness sim;
    ASSERT_TRUE(sim.start({"--ids", "0201030400", "--part-number", "497-3100777", "--serial-number", "1122334455",
                           "--class-model", "71005678", "--flash-size", "8"}));
    expectExchanges(sim, {
        {"0U\"", "0201030400A7A3"},
        {"0U!", "497-3100777"},
        {"0U/", "1122334455"},
        {"0U0", "71005678"},
        // The tool takes the last two characters: "8" alone means the large flash.
        {std::string("0U."), std::string("FLASHSIZE:8\0", 12)},
    });
}

TEST(SimIdentificationTest, FramedRequestsAreAnsweredWithTheSameFraming)
{
    const std::string body = "0A,8400,1234,0512345678,3100200,00000000000";
    ASSERT_EQ(body.size(), 43u);
    struct Case {
        const char* what;
        std::vector<std::string> options;
        Bytes request;
        std::size_t replyLength;
        int prefix;          // -1 none
        bool terminator;     // 0x03 after the body
        bool check;          // last byte is the XOR of all before it
        std::size_t bodyAt;  // where the 43-byte record starts, for the configuration
    };
    const Case cases[] = {
        {"configuration, terminator and check", {}, {'0', 'A', 0x03, 0x72, 0, 0}, 45, -1, true, true, 0},
        {"configuration, bare", {"--terminator", "00", "--bcc", "off"}, {'0', 'A', 0, 0, 0, 0}, 43, -1, false, false, 0},
        {"configuration retry with check", {"--terminator", "00", "--bcc", "off"}, {'0', 'A', 0x71, 0, 0, 0}, 44, -1, false, true, 0},
        {"configuration with prefix", {}, {0x02, '0', 'A', 0x03, 0x72, 0}, 46, 0x02, true, true, 1},
        {"scanner-scale, check only", {"--terminator", "00"}, {'3', '3', '1', '0', '2', '0', '0', 0x33, 0, 0}, 61, -1, false, true, 0},
        // The check character of the scanner-only body is 0: only the configured framing tells it is there.
        {"scanner only, zero check", {"--terminator", "00"}, {'3', '1', '0', '2', '0', '0', 0, 0, 0}, 60, -1, false, true, 0},
        {"scanner only, bare", {"--terminator", "00", "--bcc", "off"}, {'3', '1', '0', '2', '0', '0', 0, 0, 0}, 59, -1, false, false, 0},
        {"scanner only, terminator and check", {}, {'3', '1', '0', '2', '0', '0', 0x03, 0x03, 0}, 61, -1, true, true, 0},
        {"scanner-scale with prefix", {}, {0x02, '3', '3', '1', '0', '2', '0', '0', 0x03, 0x32}, 63, 0x02, true, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SimHarness sim;
        ASSERT_TRUE(sim.start(c.options));
        const Bytes reply = sim.exchange(c.request, c.replyLength);
        ASSERT_EQ(reply.size(), c.replyLength);
        if (c.prefix >= 0) {
            EXPECT_EQ(reply[0], c.prefix);
        }
        std::size_t end = reply.size();
        if (c.check) {
            unsigned char x = 0;
            for (std::size_t i = 0; i + 1 < reply.size(); ++i)
                x ^= reply[i];
            EXPECT_EQ(reply.back(), x);
            --end;
        }
        if (c.terminator) {
            EXPECT_EQ(reply[--end], 0x03);
        }
        if (c.request[c.bodyAt] == '0') {
            EXPECT_EQ(textOf(Bytes(reply.begin() + static_cast<long>(c.bodyAt), reply.begin() + static_cast<long>(end))), body);
        }
    }
}

// Pairs of characters read as two hex digits, up to the first decoded space.
std::string decodePairs(const std::string& text)
{
    std::string out;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
        const char c = static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16));
        if (c == ' ')
            break;
        out += c;
    }
    return out;
}

TEST(SimIdentificationTest, ReleaseOneRepliesInBothLayouts)
{
    const Bytes scale = {'3', '3', '1', '0', '2', '0', '0', 0x33, 0, 0};
    {
        SimHarness sim;
        ASSERT_TRUE(sim.start({"--terminator", "00"}));
        const std::string reply = textOf(sim.exchange(scale, 61));
        ASSERT_EQ(reply.size(), 61u);
        // The newer layout carries "52" at 26-27 and "32" at 32-33.
        EXPECT_EQ(reply.substr(26, 2), "52");
        EXPECT_EQ(reply.substr(32, 2), "32");
        EXPECT_EQ(decodePairs(reply.substr(2)).substr(4), "3100200");
    }
    {
        SimHarness sim;
        ASSERT_TRUE(sim.start({"--terminator", "00", "--old-release-layout"}));
        const std::string reply = textOf(sim.exchange(scale, 61));
        ASSERT_EQ(reply.size(), 61u);
        EXPECT_FALSE(reply.substr(26, 2) == "52" && reply.substr(32, 2) == "32");
        const std::size_t first = reply.find('=');
        ASSERT_NE(first, std::string::npos);
        const std::size_t second = reply.find('=', first + 1);
        EXPECT_EQ(decodePairs(reply.substr(first + 1, second - first - 1)), "3100200");
    }
}

struct LineTimingCase {
    const char* name;
    std::vector<std::string> options;
    long firstByteAtLeastMs;  // when the reply may begin, after the request is sent
    long lastByteAtLeastMs;   // when the whole reply may be in
};

void PrintTo(const LineTimingCase& c, std::ostream* out)
{
    *out << c.name;
}

class SimLineTimingTest : public ::testing::TestWithParam<LineTimingCase> {};

// At 1200 baud a character of 10 bits takes 8.33 ms. The request is 60 padding bytes
// (skipped by the scanner) and the 6-byte configuration request: 550 ms on the line before
// the scanner has it; the 45-byte reply is another 375 ms.
TEST_P(SimLineTimingTest, BytesTakeTheirTimeOnTheLine)
{
    const LineTimingCase& c = GetParam();
    SimHarness sim;
    ASSERT_TRUE(sim.start(c.options));
    sim.setBaud(B1200);
    Bytes request(60, 0);
    request.insert(request.end(), {'0', 'A', 0x03, 0x72, 0, 0});
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    sim.send(request);
    const Bytes first = sim.receive(1, 5000);
    const auto firstMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    const Bytes rest = sim.receive(44, 5000);
    const auto lastMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    ASSERT_EQ(first.size() + rest.size(), 45u);
    EXPECT_GE(firstMs, c.firstByteAtLeastMs);
    EXPECT_GE(lastMs, c.lastByteAtLeastMs);
    // Pacing keeps to the line's time and adds no more than a busy machine does.
    EXPECT_LT(lastMs, c.lastByteAtLeastMs + 1500);
    if (c.lastByteAtLeastMs == 0)
        EXPECT_LT(lastMs, 300);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SimLineTimingTest,
    ::testing::Values(LineTimingCase{"unpaced", {}, 0, 0},
                      LineTimingCase{"paced", {"--pace"}, 550, 550 + 375},
                      LineTimingCase{"latencyOnly", {"--reply-latency", "300"}, 300, 300},
                      LineTimingCase{"pacedWithLatency", {"--pace", "--reply-latency", "300"}, 550 + 300,
                                     550 + 300 + 375}),
    [](const ::testing::TestParamInfo<LineTimingCase>& info) { return std::string(info.param.name); });

TEST(SimIdentificationTest, PacedTraceNamesTheLineItsBytesWereTimedBy)
{
    SimHarness sim;
    ASSERT_TRUE(sim.start({"--pace"}));
    sim.setBaud(B1200);
    EXPECT_EQ(sim.exchange(Bytes{'0', 'A', 0x03, 0x72, 0, 0}, 45).size(), 45u);
    sim.setBaud(B9600);
    EXPECT_EQ(sim.exchange(Bytes{'0', 'A', 0x03, 0x72, 0, 0}, 45).size(), 45u);
    sim.stop();
    const std::string trace = textOf(readBytes(sim.path("trace.txt")));
    const std::size_t slow = trace.find("# line: 1200 baud, 10 bits a character");
    const std::size_t fast = trace.find("# line: 9600 baud, 10 bits a character");
    ASSERT_NE(slow, std::string::npos) << trace;
    ASSERT_NE(fast, std::string::npos) << trace;
    EXPECT_LT(slow, fast);
    EXPECT_LT(slow, trace.find("<", slow)) << "the line is named before its first request";
}

TEST(SimIdentificationTest, ConfigurationRecordCanBeGiven)
{
    SimHarness sim;
    const std::string record = "0A,7,8400,1234,0512345678,3100200,ABCDEFGHI";
    ASSERT_EQ(record.size(), 43u);
    ASSERT_TRUE(sim.start({"--terminator", "00", "--bcc", "off", "--config-record", record}));
    EXPECT_EQ(textOf(sim.exchange(Bytes{'0', 'A', 0, 0, 0, 0}, 43)), record);
}

TEST(SimIdentificationTest, StrayBytesAndHalfRequestsDoNotStopTheScanner)
{
    SimHarness sim;
    ASSERT_TRUE(sim.start());
    // An XON byte, padding, and a request that never completes.
    sim.send(Bytes{0x11, 0x00, '0', 'U'});
    EXPECT_TRUE(sim.receive(1, 2500).empty());
    EXPECT_EQ(sim.exchange("0U!", 11), "497-3100200");
    // An unknown command is read and not answered.
    EXPECT_TRUE(sim.exchange("0U~", 0).empty());
    EXPECT_EQ(sim.exchange("0U/", 10), "0512345678");
    ASSERT_EQ(sim.stop(), 0);
    const std::string trace = textOf(readBytes(sim.path("trace.txt")));
    EXPECT_NE(trace.find("< 30 55 21  part-number"), std::string::npos);
    EXPECT_NE(trace.find("> 34 39 37 2D 33 31 30 30 32 30 30  part-number"), std::string::npos);
    EXPECT_NE(trace.find("< 11 00  ignored"), std::string::npos);
    EXPECT_NE(trace.find("< 30 55  incomplete"), std::string::npos);
}

} // namespace
