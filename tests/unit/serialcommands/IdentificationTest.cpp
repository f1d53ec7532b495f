// Identification and the short queries over a pseudo-terminal: part number, part id with its
// CRC retries and its fall-back to the operating settings, parseIds, the three twice-read or
// fixed-length requests, the release-one frames, the configuration record's query operations
// and the flash-mode probe.
#include <chrono>
#include <cstring>

#include "SerialBench.h"
#include "engine/Result.h"

namespace serialtest {
namespace {

// Fixture for the identification and query commands; every test starts from a fresh operating
// link, and tests that need a closed link, flash mode or another block size close or reopen it
// themselves.
class SerialIdentificationTest : public SerialBench {
protected:
    void SetUp() override
    {
        SerialBench::SetUp();
        // ASSERT stops the test here when the operating link cannot be opened, so no later step
        // runs against a closed link by accident.
        ASSERT_EQ(openOperatingLink(), 0);
    }

    // The 14 hex characters of a part-id reply for five id bytes; crcDelta spoils the CRC.
    std::string partIdReply(const Bytes& ids, std::uint16_t crcDelta = 0)
    {
        // Seed 0 over exactly five id bytes; XOR with crcDelta flips chosen bits, e.g. 1 spoils
        // the low CRC byte and 0x100 the high one, so each of the last two hex pairs can be made
        // to fail.
        const std::uint16_t crc = static_cast<std::uint16_t>(utility->computeCrc16(0, ids.data(), 5) ^ crcDelta);
        std::string out;
        // Room for two hex digits and the terminating NUL that snprintf always writes.
        char two[3];
        for (std::uint8_t b : ids) {
            // A byte never exceeds 0xFF, so "%.2X" yields exactly two upper-case digits and five
            // ids give ten characters.
            std::snprintf(two, sizeof two, "%.2X", b);
            out += two;
        }
        // High byte first, so the CRC fills characters 11 to 14 in big-endian order.
        std::snprintf(two, sizeof two, "%.2X", crc >> 8);
        out += two;
        std::snprintf(two, sizeof two, "%.2X", crc & 0xFF);
        return out + two;
    }

    // Returns npos when absent; passing the previous hit plus one as from lets a caller prove that
    // messages appear in a given order.
    std::size_t logPosition(const std::string& text, std::size_t from = 0)
    {
        return logText().find(text, from);
    }
};

// ---- Part number ---------------------------------------------------------------------------------

TEST_F(SerialIdentificationTest, PartNumberIsReadTwiceAndTheSevenCharactersAfterTheDashKept)
{
    // One part-number case: the peer's script, the block size, the expected code, and what data,
    // the error reply and the wire must show.
    struct Row {
        const char* name;
        std::vector<PtyPeer::Step> script;
        std::size_t dataSize;
        std::uint16_t result;
        const char* data;       // expected text in data on 0
        const char* errorReply; // expected on 353
        std::size_t sent;       // request bytes on the wire
    };
    const Row rows[] = {
        {"agree", {{3, bytesOf("497-0012345")}, {3, bytesOf("497-0012345")}}, 1000, 0, "0012345", nullptr, 6},
        {"no dash", {{3, bytesOf("49700123456")}, {3, bytesOf("49700123456")}}, 1000, 0, "", nullptr, 6},
        {"dash near the end", {{3, bytesOf("4970012345-")}, {3, bytesOf("4970012345-")}}, 1000, 0, "", nullptr, 6},
        {"differ", {{3, bytesOf("497-0012345")}, {3, bytesOf("497-0012346")}}, 1000, 353, nullptr, "497-0012345", 6},
        {"second silent", {{3, bytesOf("497-0012345")}, {3, {}}}, 1000, 353, nullptr, "497-0012345", 6},
        {"control bytes shown",
         {{3, bytesOf("497-00\x01\x02"
                      "345")},
          {3, bytesOf("497-0012345")}},
         1000,
         353,
         nullptr,
         "497-00\\x01\\x02345",
         6},
        {"one byte short", {{3, bytesOf("497-001234")}}, 1000, 15, nullptr, nullptr, 3},
        {"silence", {{3, {}}}, 1000, 15, nullptr, nullptr, 3},
        {"dropped", {{3, {}, true}}, 1000, 15, nullptr, nullptr, 3},
        {"buffer too small", {}, 10, Result::OutOfMemory, nullptr, nullptr, 0},
    };
    // Each row gets a new command object and link, so neither the error reply nor a dropped link
    // carries into the next row.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        commands = std::make_unique<CSerialCommands>();
        ASSERT_EQ(openOperatingLink(), 0);
        CParamObj p = block(row.dataSize);
        // Stale text in the block shows that the empty-result rows really overwrite data rather
        // than leave it alone.
        std::memcpy(p.data.data(), "garbage", 7);
        // 0xFFFF marks "never assigned", so a command that returns without setting result cannot
        // pass as code 0.
        std::uint16_t result = 0xFFFF;
        const Bytes sent = exchange(row.script, [&] { result = commands->invokeCmd(REQUEST_PART_NUMBER, &p); });
        // Six bytes means both reads were asked for; three means the first reply already failed
        // and no second request went out; zero means the size check refused before any traffic.
        EXPECT_EQ(sent.size(), row.sent);
        if (!sent.empty()) {
            EXPECT_EQ(Bytes(sent.begin(), sent.begin() + 3), bytesOf("0U!"));
        }
        EXPECT_EQ(result, row.result);
        if (row.data != nullptr) {
            EXPECT_STREQ(p.text(), row.data);
            // On success the first 11 reply characters, e.g. "497-0012345", are logged under
            // message 200.
            EXPECT_TRUE(logHas(logged(200, std::string(reinterpret_cast<const char*>(row.script[0].reply.data()), 11))));
        }
        if (row.errorReply != nullptr) {
            ASSERT_NE(config.getErrorReply(), nullptr);
            // The first reply is kept as the error text, with control bytes written as \x01-style
            // escapes so it stays printable.
            EXPECT_STREQ(config.getErrorReply(), row.errorReply);
        }
        EXPECT_EQ(p.data.size(), row.dataSize);
        // The dropped-link row leaves the peer unusable, so it is replaced; the size check on
        // script guards rows with no steps.
        if (row.script.size() == 1 && row.script[0].dropLink)
            newPeer();
    }
}

// ---- Part id ---------------------------------------------------------------------------------------

TEST_F(SerialIdentificationTest, PartIdWithAGoodCrcLeavesTheFiveBytes)
{
    const Bytes ids{0x02, 0x01, 0x13, 0x07, 0x85};
    CParamObj p = block(15);
    std::uint16_t result = 0xFFFF;
    const Bytes sent = exchange({{3, bytesOf(partIdReply(ids))}}, [&] { result = commands->invokeCmd(REQUEST_PART_ID, &p); });
    // A CRC that checks on the first try needs exactly one request.
    EXPECT_EQ(sent, bytesOf("0U\""));
    EXPECT_EQ(result, 0);
    // The five decoded ids land at the start of the block, followed by a zero byte.
    EXPECT_EQ(Bytes(p.data.begin(), p.data.begin() + 6), ids + Bytes{0});
    EXPECT_TRUE(logHas(logged(205)));
}

TEST_F(SerialIdentificationTest, PartIdRetriesAFailedCrcAndLogsEachStep)
{
    const Bytes ids{0x00, 0x00, 0x21, 0x05, 0x01};
    CParamObj p = block(15);
    std::uint16_t result = 0xFFFF;
    // The first reply fails in its low CRC byte and the second in its high byte; only the third
    // checks.
    const Bytes sent = exchange({{3, bytesOf(partIdReply(ids, 1))}, {3, bytesOf(partIdReply(ids, 0x100))},
                                 {3, bytesOf(partIdReply(ids))}},
                                [&] { result = commands->invokeCmd(REQUEST_PART_ID, &p); });
    EXPECT_EQ(sent, bytesOf("0U\"0U\"0U\""));
    EXPECT_EQ(result, 0);
    std::size_t at = 0;
    // Each failed check logs 204 then 207, and the success logs 205; ++at moves past each hit so
    // the next search cannot find the same message again.
    for (const int id : {204, 207, 204, 207, 205}) {
        at = logPosition(logged(id), at);
        ASSERT_NE(at, std::string::npos) << "message " << id << " out of order\n" << logText();
        ++at;
    }
}

TEST_F(SerialIdentificationTest, PartIdThatNeverChecksGives11WithTheLastBytes)
{
    struct Row {
        const char* name;
        std::string reply;
        Bytes dataAfter;
    };
    const Bytes ids{0x01, 0x02, 0x03, 0x04, 0x05};
    // After three failures the block still holds the ids decoded from the last reply when its
    // first ten characters are hex, and zeros when nothing is hex.
    const Row rows[] = {
        {"wrong CRC", partIdReply(ids, 0x4242), ids + Bytes{0}},
        // Letters that are no hex digits count as a failed check, never as a crash.
        {"not hex", "0102030405GGGG", ids + Bytes{0}},
        {"all garbage", "ZZZZZZZZZZZZZZ", Bytes(6, 0)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CParamObj p = block(15);
        std::uint16_t result = 0;
        // The same bad reply three times, since the command gives up with 11 after the third
        // failed check.
        exchange({{3, bytesOf(row.reply)}, {3, bytesOf(row.reply)}, {3, bytesOf(row.reply)}},
                 [&] { result = commands->invokeCmd(REQUEST_PART_ID, &p); });
        EXPECT_EQ(result, 11);
        EXPECT_EQ(Bytes(p.data.begin(), p.data.begin() + 6), row.dataAfter);
    }
    // Message 206 appears once per exhausted command, so three rows give three, not nine.
    EXPECT_EQ(logCount(logged(206)), 3);
}

TEST_F(SerialIdentificationTest, SilentPartIdIsAskedAgainOnTheOperatingSettings)
{
    const Bytes ids{0x03, 0x00, 0x01, 0x01, 0x00};
    // The link is reopened in flash mode (probe answer "01") so that the fall-back's return to the
    // operating settings shows in inFlashMode.
    commands->close();
    ASSERT_EQ(openFlashLink("01"), 0);
    ASSERT_TRUE(commands->inFlashMode());
    CParamObj p = block(15);
    std::uint16_t result = 0xFFFF;
    // Message 338 goes to stdout rather than only to the log, so stdout is captured around the
    // exchange.
    testing::internal::CaptureStdout();
    const Bytes sent = exchange({{3, {}}, {3, bytesOf(partIdReply(ids))}},
                                [&] { result = commands->invokeCmd(REQUEST_PART_ID, &p); });
    const std::string console = testing::internal::GetCapturedStdout();
    EXPECT_EQ(sent, bytesOf("0U\"0U\""));
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(commands->inFlashMode()) << "the scanner left flash mode";
    EXPECT_TRUE(logHas(logged(203)));
    EXPECT_NE(console.find(logged(338)), std::string::npos);
}

// Part-id failure codes: two silences or a 13-character reply after the re-open give 14, a dropped
// link 1, a closed link 45, and a five-byte block the out-of-memory code.
TEST_F(SerialIdentificationTest, PartIdFailuresGiveTheirCodes)
{
    struct Row {
        const char* name;
        std::vector<PtyPeer::Step> script;
        bool close;
        std::size_t dataSize;
        std::uint16_t result;
    };
    const Row rows[] = {
        {"silent twice", {{3, {}}, {3, {}}}, false, 15, 14},
        {"short after the re-open", {{3, {}}, {3, bytesOf("0102030405060")}}, false, 15, 14},
        {"link gone", {{3, {}, true}}, false, 15, 1},
        {"closed", {}, true, 15, 45},
        {"buffer too small", {}, false, 5, Result::OutOfMemory},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new peer per row, since the dropped-link row leaves the old one dead.
        newPeer();
        commands = std::make_unique<CSerialCommands>();
        ASSERT_EQ(openOperatingLink(), 0);
        if (row.close)
            commands->close();
        CParamObj p = block(row.dataSize);
        std::uint16_t result = 0xFFFF;
        exchange(row.script, [&] { result = commands->invokeCmd(REQUEST_PART_ID, &p); });
        EXPECT_EQ(result, row.result);
    }
    // At least one row, the dropped link among the candidates, logs message 1.
    EXPECT_TRUE(logHas(logged(1)));
}

// ---- parseIds ----------------------------------------------------------------------------------------

TEST_F(SerialIdentificationTest, ParseIdsRecordsTheIdsAndChoosesTheOffsetForm)
{
    struct Row {
        Bytes ids;
        bool intelBefore;
        const char* texts[5];
        bool crc32;
        bool intelAfter;
    };
    // The rows pair CRC32 support with a last id byte of 0x80 or above (0x85, 0x80) and its
    // absence with 0x7F and 0x00; maps 01, 02 and 03 switch to the Intel form.
    const Row rows[] = {
        {{0x02, 0x01, 0x10, 0x2A, 0x85}, false, {"02", "01", "10", "2A", "85"}, true, true},
        {{0x01, 0x00, 0x00, 0x00, 0x7F}, false, {"01", "00", "00", "00", "7F"}, false, true},
        {{0x03, 0x03, 0xFF, 0x01, 0x80}, false, {"03", "03", "FF", "01", "80"}, true, true},
        {{0x00, 0x00, 0x01, 0x01, 0x00}, false, {"00", "00", "01", "01", "00"}, false, false},
        {{0x04, 0x00, 0x01, 0x01, 0x00}, false, {"04", "00", "01", "01", "00"}, false, false},
        // Other maps leave the form as it was.
        {{0x04, 0x00, 0x01, 0x01, 0x00}, true, {"04", "00", "01", "01", "00"}, false, true},
        {{0x00, 0x00, 0x01, 0x01, 0x00}, true, {"00", "00", "01", "01", "00"}, false, true},
    };
    for (const Row& row : rows) {
        // Reset before each row so the Intel flag a previous row left cannot decide this one.
        utility->setIntel(row.intelBefore);
        EXPECT_EQ(commands->parseIds(row.ids.data()), 0);
        EXPECT_STREQ(config.getFlashMap(), row.texts[0]);
        EXPECT_STREQ(config.getEepromMap(), row.texts[1]);
        EXPECT_STREQ(config.getFlashVersion(), row.texts[2]);
        EXPECT_STREQ(config.getEepromVersion(), row.texts[3]);
        EXPECT_STREQ(config.getReservedNumber(), row.texts[4]);
        EXPECT_EQ(config.supportsCrc32(), row.crc32);
        EXPECT_EQ(utility->getIntel(), row.intelAfter);
    }
    // Each id is shown on the console and logged with its two digits.
    EXPECT_TRUE(logHas(logged(185, "02")));
    // Messages 186 to 189 carry the other four ids of the first row, each as two upper-case hex
    // digits.
    EXPECT_TRUE(logHas(logged(186, "01")));
    EXPECT_TRUE(logHas(logged(187, "10")));
    EXPECT_TRUE(logHas(logged(188, "2A")));
    EXPECT_TRUE(logHas(logged(189, "85")));
}

TEST_F(SerialIdentificationTest, ParsedMapsSelectTheFlashSectionOfLaterCommands)
{
    // FLASHRETRY of the section named by the parsed map decides whether a switch asks again.
    config.addFlashParam("01")->setFlashRetry(0);
    // Section "02" is the one the parsed map names; section "01" is there to show which section is
    // read.
    config.addFlashParam("02")->setFlashRetry(2);
    const Bytes ids{0x02, 0x00, 0x01, 0x01, 0x00};
    ASSERT_EQ(commands->parseIds(ids.data()), 0);
    CParamObj p = block(3);
    std::uint16_t result = 0xFFFF;
    // The first answer "00" is followed by a second request; six bytes on the wire show the switch
    // asked again before "01" was accepted.
    const Bytes sent = exchange({{3, bytesOf("00")}, {3, bytesOf("01")}},
                                [&] { result = commands->invokeCmd(SWITCH_TO_FLASH_MODE, &p); });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(sent.size(), 6u);
}

// ---- Serial number, flash size, class and model -----------------------------------------------------

TEST_F(SerialIdentificationTest, TwiceReadRequestsFormatAndCompare)
{
    struct Row {
        const char* name;
        COMMANDS command;
        const char* request;
        std::vector<PtyPeer::Step> script;
        std::size_t dataSize;
        bool close;
        std::uint16_t result;
        const char* data;
        const char* errorReply;
    };
    // The serial number gets a dash after two characters ("AB-12345678") and class/model after
    // four ("4410-0021"); the blocks must hold 11 or 9 characters plus a NUL, so 12 and 10 work
    // and one less fails.
    const Row rows[] = {
        {"serial agrees",
         REQUEST_SERIAL_NUMBER,
         "0U/0U/",
         {{3, bytesOf("AB12345678")}, {3, bytesOf("AB12345678")}},
         12,
         false,
         0,
         "AB-12345678",
         nullptr},
        {"serial differs",
         REQUEST_SERIAL_NUMBER,
         "0U/0U/",
         {{3, bytesOf("AB12345678")}, {3, bytesOf("AB12345679")}},
         12,
         false,
         353,
         "AB-12345678",
         "AB12345678"},
        {"serial short", REQUEST_SERIAL_NUMBER, "0U/", {{3, bytesOf("AB1234567")}}, 12, false, 1, "", nullptr},
        {"serial closed", REQUEST_SERIAL_NUMBER, "", {}, 12, true, 341, nullptr, nullptr},
        {"serial buffer too small", REQUEST_SERIAL_NUMBER, "", {}, 11, false, Result::OutOfMemory, nullptr, nullptr},
        {"class agrees",
         REQUEST_CLASS_MODEL,
         "0U00U0",
         {{3, bytesOf("44100021")}, {3, bytesOf("44100021")}},
         10,
         false,
         0,
         "4410-0021",
         nullptr},
        {"class differs",
         REQUEST_CLASS_MODEL,
         "0U00U0",
         {{3, bytesOf("44100021")}, {3, bytesOf("44100022")}},
         10,
         false,
         353,
         "4410-0021",
         "44100021"},
        {"class silent", REQUEST_CLASS_MODEL, "0U0", {{3, {}}}, 10, false, 1, "", nullptr},
        {"class dropped", REQUEST_CLASS_MODEL, "0U0", {{3, {}, true}}, 10, false, 1, "", nullptr},
        {"class closed", REQUEST_CLASS_MODEL, "", {}, 10, true, 342, nullptr, nullptr},
        {"class buffer too small", REQUEST_CLASS_MODEL, "", {}, 9, false, Result::OutOfMemory, nullptr, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        newPeer();
        commands = std::make_unique<CSerialCommands>();
        ASSERT_EQ(openOperatingLink(), 0);
        if (row.close)
            commands->close();
        // Cleared so that a previous row's error text cannot satisfy this row's check.
        config.setErrorReply(nullptr);
        CParamObj p = block(row.dataSize);
        // Filled with 'x' so that an empty expected string proves a terminator was written.
        std::memset(p.data.data(), 'x', p.data.size());
        std::uint16_t result = 0xFFFF;
        const Bytes sent = exchange(row.script, [&] { result = commands->invokeCmd(row.command, &p); });
        EXPECT_EQ(sent, bytesOf(row.request));
        EXPECT_EQ(result, row.result);
        if (row.data != nullptr) {
            EXPECT_STREQ(p.text(), row.data);
        }
        if (row.errorReply != nullptr) {
            EXPECT_STREQ(config.getErrorReply(), row.errorReply);
        }
        EXPECT_EQ(p.data.size(), row.dataSize);
    }
}

TEST_F(SerialIdentificationTest, SerialNumberWaitsItsOwnThreeSecondsWhateverTheBlockSays)
{
    CParamObj p = block(12);
    // The block's wait time is ignored: a silent serial number still takes about three seconds,
    // hence the 2900 to 4500 ms window.
    p.waitTime = 100;
    std::uint16_t result = 0;
    const auto start = std::chrono::steady_clock::now();
    exchange({{3, {}}}, [&] { result = commands->invokeCmd(REQUEST_SERIAL_NUMBER, &p); });
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(result, 1);
    EXPECT_GE(ms, 2900);
    EXPECT_LT(ms, 4500);
}

TEST_F(SerialIdentificationTest, FlashSizeKeepsTheLastTwoCharacters)
{
    struct Row {
        const char* name;
        std::vector<PtyPeer::Step> script;
        bool close;
        std::size_t dataSize;
        std::uint16_t result;
        const char* data;
    };
    // "FLASHSIZE:0A" leaves "0A"; eleven characters count as silence (343); a block of 11 bytes is
    // refused before sending.
    const Row rows[] = {
        {"answered", {{3, bytesOf("FLASHSIZE:0A")}}, false, 12, 0, "0A"},
        {"silence", {{3, {}}}, false, 12, 343, ""},
        {"one byte short", {{3, bytesOf("FLASHSIZE:0")}}, false, 12, 343, ""},
        {"closed", {}, true, 12, 340, nullptr},
        {"buffer too small", {}, false, 11, Result::OutOfMemory, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        commands = std::make_unique<CSerialCommands>();
        ASSERT_EQ(openOperatingLink(), 0);
        if (row.close)
            commands->close();
        CParamObj p = block(row.dataSize);
        std::memset(p.data.data(), 'x', p.data.size());
        std::uint16_t result = 0xFFFF;
        const Bytes sent = exchange(row.script, [&] { result = commands->invokeCmd(REQUEST_FLASH_SIZE, &p); });
        // Rows that fail before sending have empty scripts, and no bytes may reach the wire.
        EXPECT_EQ(sent, row.script.empty() ? Bytes{} : bytesOf("0U."));
        EXPECT_EQ(result, row.result);
        if (row.data != nullptr) {
            EXPECT_STREQ(p.text(), row.data);
        }
    }
    // The full 12-character reply is logged under message 349.
    EXPECT_TRUE(logHas(logged(349, "FLASHSIZE:0A")));
}

// ---- Release-one requests --------------------------------------------------------------------------------

TEST_F(SerialIdentificationTest, ReleaseOneFramesAndReplyLengths)
{
    struct Row {
        COMMANDS command;
        std::uint16_t prefix;
        std::uint16_t terminator;
        bool bcc;
        Bytes request;
        std::size_t replyLength;
    };
    const Bytes scale = bytesOf("3310200");
    const Bytes only = bytesOf("310200");
    // BCC is the XOR of prefix, payload and terminator: "3310200" XORs to 0x33 and "310200" to
    // 0x00, so with prefix 2 and terminator 3 the scale frame ends 0x02^0x33^0x03; unused bytes
    // stay zero, keeping frames at 10 and 9 bytes.
    const Row rows[] = {
        {RELEASE_ONE_SCANNER_SCALE, 0, 0, true, scale + Bytes{0x33, 0, 0}, 61},
        {RELEASE_ONE_SCANNER_ONLY, 0, 0, true, only + Bytes{0x00, 0, 0}, 60},
        {RELEASE_ONE_SCANNER_SCALE, 0, 0, false, scale + Bytes{0, 0, 0}, 60},
        {RELEASE_ONE_SCANNER_ONLY, 0, 0, false, only + Bytes{0, 0, 0}, 59},
        {RELEASE_ONE_SCANNER_SCALE, 2, 3, true, Bytes{2} + scale + Bytes{3, 0x02 ^ 0x33 ^ 0x03}, 63},
        {RELEASE_ONE_SCANNER_ONLY, 2, 3, true, Bytes{2} + only + Bytes{3, 0x02 ^ 0x03}, 62},
        {RELEASE_ONE_SCANNER_SCALE, 0, 3, true, scale + Bytes{3, 0x33 ^ 0x03, 0}, 62},
        {RELEASE_ONE_SCANNER_ONLY, 2, 0, false, Bytes{2} + only + Bytes{0, 0}, 60},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.command) + " P" + std::to_string(row.prefix) + " T" +
                     std::to_string(row.terminator) + (row.bcc ? " BCC" : ""));
        CCurrentComParam* com = config.getCurrentComParam();
        com->setPrefixByte(row.prefix);
        com->setTerminatorByte(row.terminator);
        com->setBcc(row.bcc);
        // The whole reply: the command succeeds and copies it.
        Bytes reply(row.replyLength);
        for (std::size_t i = 0; i < reply.size(); ++i)
            reply[i] = static_cast<std::uint8_t>('A' + i % 26);
        CParamObj p = block();
        std::uint16_t result = 0xFFFF;
        Bytes sent = exchange({{row.request.size(), reply}}, [&] { result = commands->invokeCmd(row.command, &p); });
        EXPECT_EQ(sent, row.request);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(Bytes(p.data.begin(), p.data.begin() + static_cast<std::ptrdiff_t>(reply.size())), reply);
        // One byte less is a failed read.
        reply.pop_back();
        p = block();
        sent = exchange({{row.request.size(), reply}}, [&] { result = commands->invokeCmd(row.command, &p); });
        // A short reply fails with 71 for scale and 73 for scanner-only.
        EXPECT_EQ(result, row.command == RELEASE_ONE_SCANNER_SCALE ? 71 : 73);
    }
    EXPECT_TRUE(logHas(logged(311)));
    EXPECT_TRUE(logHas(logged(308)));
}

TEST_F(SerialIdentificationTest, ReleaseOneOnAClosedLinkOrTooSmallBuffer)
{
    // 59 bytes are refused for scale before any link check.
    CParamObj small = block(59);
    EXPECT_EQ(commands->invokeCmd(RELEASE_ONE_SCANNER_SCALE, &small), Result::OutOfMemory);
    commands->close();
    CParamObj p = block();
    std::uint16_t scale = 0;
    std::uint16_t only = 0;
    // Both commands run on the closed link: 72 and 74, with nothing sent.
    const Bytes sent = exchange({}, [&] {
        scale = commands->invokeCmd(RELEASE_ONE_SCANNER_SCALE, &p);
        only = commands->invokeCmd(RELEASE_ONE_SCANNER_ONLY, &p);
    });
    EXPECT_EQ(scale, 72);
    EXPECT_EQ(only, 74);
    EXPECT_TRUE(sent.empty());
}

// ---- Configuration record queries --------------------------------------------------------------------------

TEST_F(SerialIdentificationTest, QueriesTakeTheirItemsFromTheConfigurationRecord)
{
    // The bench's [CURRENT COM]: no prefix, terminator 3, BCC - a 45-byte reply.
    struct Row {
        const char* record;
        const char* model;
        const char* serial;
        const char* firmware;
    };
    const Row rows[] = {
        {"00,QS6000,X1,SN0042,FW1234,", "QS6000-X1", "SN0042", "FW1234"},
        // The second item is too short to be the model: the third takes its place.
        {"00,7,4410,NNN,SERIAL01,FW9", "4410-NNN", "SERIAL01", "FW9"},
        // Empty items are skipped.
        {"00,,QS6000,,X1,,SN0042,,,FW1234", "QS6000-X1", "SN0042", "FW1234"},
    };
    // The query frame ends in terminator 3 and the XOR of '0', 'A' and 3, which is 0x72, then two
    // zero bytes.
    const Bytes frame{'0', 'A', 3, 0x72, 0, 0};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.record);
        Bytes reply = bytesOf(row.record);
        // Padding to 45 bytes, the reply length this frame expects.
        reply.resize(45, ',');
        using Query = std::uint16_t (CSerialCommands::*)(CParamObj*, char*, std::size_t);
        // Member pointers run all three queries against the same record, each with its own
        // exchange.
        const std::pair<Query, const char*> queries[] = {
            {&CSerialCommands::queryScannerModel, row.model},
            {&CSerialCommands::querySerialNumber, row.serial},
            {&CSerialCommands::queryFirmwareVersion, row.firmware},
        };
        for (const auto& [query, expected] : queries) {
            CParamObj p = block();
            char text[32] = "untouched";
            std::uint16_t result = 0xFFFF;
            // Six request bytes, one 45-byte reply per query.
            const Bytes sent = exchange({{6, reply}}, [&] { result = ((*commands).*query)(&p, text, sizeof text); });
            EXPECT_EQ(sent, frame);
            EXPECT_EQ(result, 0);
            EXPECT_STREQ(text, expected);
        }
    }
}

TEST_F(SerialIdentificationTest, FailedQueryLeavesTheTextAsItWas)
{
    struct Row {
        const char* name;
        std::vector<PtyPeer::Step> script;
        std::size_t dataSize;
        std::uint16_t result;
    };
    Bytes fewItems = bytesOf("00,QS6000,X1");
    fewItems.resize(45, 0);
    // Two silent attempts give 56 with the text kept; too few items give 33; a 44-byte block is
    // refused before sending.
    const Row rows[] = {
        {"both attempts silent", {{6, {}}, {6, {}}}, 1000, 56},
        {"too few items", {{6, fewItems}}, 1000, 33},
        {"buffer too small", {}, 44, Result::OutOfMemory},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CParamObj p = block(row.dataSize);
        char text[16] = "untouched";
        std::uint16_t result = 0;
        exchange(row.script, [&] { result = commands->querySerialNumber(&p, text, sizeof text); });
        EXPECT_EQ(result, row.result);
        // Every failure leaves the caller's text as it was.
        EXPECT_STREQ(text, "untouched");
    }
}

TEST_F(SerialIdentificationTest, QueryTextIsCutToTheCallersBuffer)
{
    Bytes reply = bytesOf("00,QS6000,X1,SN0042,FW1234");
    reply.resize(45, ',');
    CParamObj p = block();
    // No NUL in the buffer, so STREQ passing shows the query terminated it: "QS6000-X1" cut to
    // five characters plus NUL is "QS600".
    char text[6] = {'x', 'x', 'x', 'x', 'x', 'x'};
    std::uint16_t result = 0xFFFF;
    exchange({{6, reply}}, [&] { result = commands->queryScannerModel(&p, text, sizeof text); });
    EXPECT_EQ(result, 0);
    EXPECT_STREQ(text, "QS600");
}

// ---- Flash-mode probe -----------------------------------------------------------------------------------------

TEST_F(SerialIdentificationTest, CheckFlashStatusSelectsSectionFour)
{
    struct Row {
        const char* answer;
        std::uint16_t result;
    };
    // Answer "01" gives 0, "0F" 335 and "00" 35.
    const Row rows[] = {{"01", 0}, {"0F", 335}, {"00", 35}};
    for (const Row& row : rows) {
        std::uint16_t result = 0xFFFF;
        const Bytes sent = exchange({{5, bytesOf(row.answer)}}, [&] { result = commands->CheckFlashStatus(); });
        EXPECT_EQ(sent, bytesOf("0U#04"));
        EXPECT_EQ(result, row.result) << row.answer;
    }
    commands->close();
    // A closed link gives 1 and sends nothing.
    const Bytes sent = exchange({}, [&] { EXPECT_EQ(commands->CheckFlashStatus(), 1); });
    EXPECT_TRUE(sent.empty());
}

} // namespace
} // namespace serialtest
