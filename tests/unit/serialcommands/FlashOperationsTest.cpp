// The status commands of the serial command set over a pseudo-terminal: for each command the
// exact request, then every answer it can get - "01", each refusal, a status it does not
// know, a reply cut short, silence, a link that drops after the request or before it, and a
// closed link - with the result code and the message each must give. Then the forms that
// depend on the mode and the offset width, the upload, the switch into flash mode, and a
// command without a parameter block.
#include <chrono>
#include <cstring>
#include <cstdlib>
#include <functional>
#include <tuple>

#include "SerialBench.h"
#include "engine/Result.h"
#include "support/ScopedEnv.h"

namespace serialtest {
namespace {

// A status reply other than "01", the log message it must produce exactly once, and the result
// code it gives.
struct Refusal {
    std::string status;
    int message;
    std::uint16_t result;
};

// One status command's row: what it sends and how it is judged. unexpectedMessage is logged for
// the unknown status "7Z". notOpen, writeFailed and readFailed are the results for a closed link,
// a link dropped before the request, and a reply that is short, silent or cut off after the
// request.
struct CommandCase {
    const char* name;
    COMMANDS command;
    std::function<void(CParamObj&)> setUp;
    Bytes request;
    Bytes acceptedTail; // what follows "01" (the CRC digits)
    std::vector<Refusal> refusals;
    int unexpectedMessage;
    std::uint16_t notOpen;
    std::uint16_t writeFailed;
    std::uint16_t readFailed;
};

// CRC-16 of AB 01 as the image CRC computes it, written as four hex digits.
std::string crcDigitsOfAB01(CScanUtility& utility)
{
    // "%.4X" gives four uppercase zero-padded digits, and digits has room for those four plus the
    // terminator.
    const std::uint8_t bytes[] = {0xAB, 0x01};
    char digits[5];
    std::snprintf(digits, sizeof digits, "%.4X", utility.computeCrc16(0, bytes, 2));
    return digits;
}

// The table's request with the CRC placeholder "????" filled in.
Bytes withCrc(Bytes request, CScanUtility& utility)
{
    const std::string crc = crcDigitsOfAB01(utility);
    for (std::size_t i = 0; i + 4 <= request.size(); ++i) {
        if (std::string(request.begin() + static_cast<std::ptrdiff_t>(i), request.begin() + static_cast<std::ptrdiff_t>(i) + 4) == "????")
            std::copy(crc.begin(), crc.end(), request.begin() + static_cast<std::ptrdiff_t>(i));
    }
    return request;
}

const std::vector<CommandCase>& commandCases()
{
    // Columns are name, command, parameter setup, request, accepted tail, refusals,
    // unexpected-status message, and then the closed, write-failure and read-failure results.
    // SelectFlashSection's "0F" gives 335, not 35. SwitchToFlashMode has no refusal rows here; its
    // "00" answer is covered by the switch tests below.
    static const std::vector<CommandCase> cases = {
        {"SwitchToFlashMode", SWITCH_TO_FLASH_MODE, [](CParamObj&) {}, bytesOf("0U "), {}, {}, 197, 46, 13, 13},
        {"SelectFlashSection", SELECT_FLASH_SECTION, [](CParamObj& p) { p.section = 0x1A; }, bytesOf("0U#1A"), {},
         {{"00", 210, 35}, {"02", 211, 35}, {"03", 212, 35}, {"0F", 213, 335}}, 214, 35, 16, 16},
        {"GetCrc16", GET_CRC16, [](CParamObj&) {}, bytesOf("0U$"), bytesOf("BEEF"),
         {{"00", 215, 36}, {"0F", 216, 36}}, 217, 36, 17, 17},
        {"EraseSection", ERASE_SECTION, [](CParamObj&) {}, bytesOf("0U%"), {},
         {{"00", 218, 37}, {"02", 219, 37}, {"04", 220, 37}, {"0F", 221, 37}}, 222, 37, 18, 18},
        {"SelectOffset", SELECT_FLASH_SECTION_OFFSET,
         [](CParamObj& p) {
             // Offset and length each appear as four hex digits, so 0x1234 and 0x0040 become
             // "12340040" in the request.
             p.offset = 0x1234;
             p.length = 0x0040;
         },
         bytesOf("0U&12340040"), {},
         {{"00", 223, 38}, {"02", 223, 38}, {"03", 224, 38}, {"04", 225, 38}, {"05", 226, 38}, {"08", 227, 38},
          {"0F", 228, 38}},
         229, 38, 19, 19},
        {"Download", DOWNLOAD_TO_SECTION_OFFSET,
         [](CParamObj& p) {
             // Two data bytes at offset 0 are sent as the hex text "AB01" after the CRC
             // placeholder, because the operating link is not in flash mode.
             p.extra = {0xAB, 0x01};
             p.offset = 0;
             p.length = 2;
         },
         bytesOf("0U'????AB01"), {},
         {{"00", 230, 39}, {"02", 230, 39}, {"03", 231, 39}, {"04", 232, 39}, {"0B", 233, 39}, {"0C", 234, 39},
          {"0D", 234, 39}, {"0E", 235, 39}, {"0F", 236, 39}},
         237, 39, 20, 20},
        {"UpdateDevice", UPDATE_DEVICE, [](CParamObj&) {}, bytesOf("0U("), {},
         {{"00", 238, 40}, {"02", 238, 40}, {"03", 239, 40}, {"04", 240, 40}, {"05", 241, 40}, {"0F", 242, 40}},
         243, 40, 21, 21},
        {"Reset", RESET, [](CParamObj&) {}, bytesOf("0U*"), {}, {{"00", 251, 42}, {"0F", 305, 42}}, 252, 42, 23,
         23},
        {"GetCrc32", GET_CRC32, [](CParamObj&) {}, bytesOf("0U+"), bytesOf("DEADBEEF"),
         {{"00", 253, 54}, {"0F", 254, 54}}, 255, 54, 53, 53},
        {"IncrementFlashCounter", INCREMENT_FLASH_COUNTER, [](CParamObj&) {}, bytesOf("0U,"), {},
         {{"00", 256, 63}, {"0F", 257, 63}}, 258, 63, 62, 62},
    };
    return cases;
}

// The numeric order must match the names array in caseName, which indexes it by the enum's value.
enum class Scenario { Accepted, Refused, Unexpected, ShortStatus, Silence, DropAfterRequest, DropBeforeRequest, Closed };

struct Case {
    const CommandCase* command;
    Scenario scenario;
    Refusal refusal; // for Refused
};

std::vector<Case> allCases()
{
    // Each command gets one Accepted case, one case per refusal and the six fixed scenarios. Over
    // the ten rows that is 70 plus 38 refusals, 108 cases. The pointers stay valid because the
    // table is a static vector that never changes.
    std::vector<Case> out;
    for (const CommandCase& c : commandCases()) {
        out.push_back({&c, Scenario::Accepted, {}});
        for (const Refusal& r : c.refusals)
            out.push_back({&c, Scenario::Refused, r});
        for (Scenario s : {Scenario::Unexpected, Scenario::ShortStatus, Scenario::Silence, Scenario::DropAfterRequest,
                           Scenario::DropBeforeRequest, Scenario::Closed})
            out.push_back({&c, s, {}});
    }
    return out;
}

std::string caseName(const ::testing::TestParamInfo<Case>& info)
{
    static const char* const names[] = {"Accepted", "Refused", "Unexpected", "ShortStatus", "Silence",
                                        "DropAfterRequest", "DropBeforeRequest", "Closed"};
    // For example "SelectOffset_Refused02". A refusal is named by its status, so two refusal rows
    // with the same status in one command would clash.
    std::string name = std::string(info.param.command->name) + "_" + names[static_cast<int>(info.param.scenario)];
    if (info.param.scenario == Scenario::Refused)
        name += info.param.refusal.status;
    return name;
}

// Printing only the name keeps gtest from trying to dump the struct, which holds a std::function.
void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.command->name;
}

class SerialStatusCommandTest : public SerialBench, public ::testing::WithParamInterface<Case> {};

TEST_P(SerialStatusCommandTest, SendsItsRequestAndJudgesTheAnswer)
{
    const Case& c = GetParam();
    const CommandCase& cmd = *c.command;
    // The operating link: no probe, not in flash mode, so the download goes as hex text.
    ASSERT_EQ(openOperatingLink(), 0);
    CParamObj p = block();
    // Fills the fields that the request encodes, such as the section, offset, length or data.
    cmd.setUp(p);

    std::vector<PtyPeer::Step> script;
    // Each scripted answer waits for the whole request. The CRC placeholder and its digits are
    // both four characters, so n is also right for Download.
    const std::size_t n = cmd.request.size();
    switch (c.scenario) {
    case Scenario::Accepted:
        // For example "01BEEF" for GetCrc16, where the tail holds the CRC digits to be parsed.
        script = {{n, bytesOf("01") + cmd.acceptedTail}};
        break;
    case Scenario::Refused:
        script = {{n, bytesOf(c.refusal.status)}};
        break;
    case Scenario::Unexpected:
        script = {{n, bytesOf("7Z")}};
        break;
    case Scenario::ShortStatus:
        // A single "0" is one character short of a two-character status.
        script = {{n, bytesOf("0")}};
        break;
    case Scenario::Silence:
        script = {{n, {}}};
        break;
    case Scenario::DropAfterRequest:
        // The set flag drops the link after the request has been read, so the request arrives but
        // no answer can.
        script = {{n, {}, true}};
        break;
    case Scenario::DropBeforeRequest:
        // The link is already down, so the write itself fails: writeFailed, and the peer receives
        // nothing.
        peer->dropLink();
        break;
    case Scenario::Closed:
        commands->close();
        break;
    }

    std::uint16_t result = 0xFFFF;
    const auto start = std::chrono::steady_clock::now();
    const Bytes sent = exchange(script, [&] { result = commands->invokeCmd(cmd.command, &p); });
    const auto elapsedMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();

    // Both of these cases fail before any byte is written.
    if (c.scenario == Scenario::Closed || c.scenario == Scenario::DropBeforeRequest)
        EXPECT_TRUE(sent.empty());
    else
        EXPECT_EQ(sent, withCrc(cmd.request, *utility));

    switch (c.scenario) {
    case Scenario::Accepted:
        EXPECT_EQ(result, 0);
        if (cmd.command == GET_CRC16) {
            EXPECT_EQ(p.crc16, 0xBEEF);
        }
        if (cmd.command == GET_CRC32) {
            EXPECT_EQ(p.crc32, 0xDEADBEEFu);
        }
        if (cmd.command == SWITCH_TO_FLASH_MODE) {
            EXPECT_TRUE(commands->inFlashMode());
            EXPECT_TRUE(logHas(logged(196)));
        }
        if (cmd.command == RESET) {
            EXPECT_FALSE(commands->inFlashMode());
            EXPECT_TRUE(logHas(logged(250)));
        }
        break;
    case Scenario::Refused:
        EXPECT_EQ(result, c.refusal.result);
        EXPECT_EQ(logCount(logged(c.refusal.message, statusArgs(c.refusal.status))), 1) << logText();
        break;
    case Scenario::Unexpected:
        EXPECT_EQ(result, 33);
        EXPECT_EQ(logCount(logged(cmd.unexpectedMessage, statusArgs("7Z"))), 1) << logText();
        // Stops this case if no error reply was kept, before the reply text is compared.
        ASSERT_NE(config.getErrorReply(), nullptr);
        EXPECT_STREQ(config.getErrorReply(), "7Z") << "the failure report shows the reply";
        break;
    case Scenario::ShortStatus:
    case Scenario::Silence:
        EXPECT_EQ(result, cmd.readFailed);
        // A short status and silence must both wait out the reply wait: no earlier than
        // kShortWaitMs less 20 ms and under kShortWaitMs plus 1500 ms.
        EXPECT_GE(elapsedMs, static_cast<long>(kShortWaitMs) - 20) << "the wait is the block's";
        EXPECT_LT(elapsedMs, static_cast<long>(kShortWaitMs) + 1500);
        EXPECT_TRUE(logHas("Get Reply Error - ")) << logText();
        break;
    case Scenario::DropAfterRequest:
        EXPECT_EQ(result, cmd.readFailed);
        break;
    case Scenario::DropBeforeRequest:
        EXPECT_EQ(result, cmd.writeFailed);
        EXPECT_TRUE(logHas("Send Message Error - ")) << logText();
        break;
    case Scenario::Closed:
        EXPECT_EQ(result, cmd.notOpen);
        break;
    }
}

// One instance per entry from allCases, 108 in all.
INSTANTIATE_TEST_SUITE_P(EveryAnswer, SerialStatusCommandTest, ::testing::ValuesIn(allCases()), caseName);

// ---- The refusal tail ------------------------------------------------------------------------

class SerialRefusalTailTest : public SerialBench {};

TEST_F(SerialRefusalTailTest, WaitsTheModeWaitOnlyWhereTheCommandSaysSo)
{
    struct Row {
        COMMANDS command;
        const char* request;
        const char* status;
        bool waits;
    };
    // No status here is "01", so every call must fail. RESET waits only after "0F", while "00" and
    // "7Z" end at once; SWITCH_TO_FLASH_MODE does not wait even for "7Z".
    const Row rows[] = {
        {ERASE_SECTION, "0U%", "00", true},
        {UPDATE_DEVICE, "0U(", "7Z", true},
        {INCREMENT_FLASH_COUNTER, "0U,", "0F", true},
        {RESET, "0U*", "0F", true},
        {RESET, "0U*", "00", false},
        {RESET, "0U*", "7Z", false},
        {SWITCH_TO_FLASH_MODE, "0U ", "7Z", false},
    };
    ASSERT_EQ(openOperatingLink(), 0);
    // Set only for this test's scope and restored afterwards.
    const testsupport::ScopedEnv realTime("QLXKV_SLEEP_SCALE", "100");
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.request) + " answered " + row.status);
        CParamObj p = block();
        // 400 ms makes the two outcomes easy to tell apart: rows that wait take at least 400 ms,
        // the others must finish under 300.
        p.modeWaitTime = 400;
        const auto start = std::chrono::steady_clock::now();
        exchange({{3, bytesOf(row.status)}}, [&] { EXPECT_NE(commands->invokeCmd(row.command, &p), 0); });
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        if (row.waits)
            EXPECT_GE(ms, 400);
        else
            EXPECT_LT(ms, 300);
    }
}

TEST_F(SerialRefusalTailTest, SelectAnsweredNotInFlashModeWarnsOnTheConsoleAndGives335)
{
    ASSERT_EQ(openOperatingLink(), 0);
    CParamObj p = block();
    // Section 2 goes out as two hex digits, "0U#02", so the step reads five bytes, like "0U#1A"
    // for 0x1A.
    p.section = 2;
    // Each CaptureStdout must be closed by GetCapturedStdout before another capture can start.
    testing::internal::CaptureStdout();
    std::uint16_t result = 0;
    exchange({{5, bytesOf("0F")}}, [&] { result = commands->invokeCmd(SELECT_FLASH_SECTION, &p); });
    const std::string console = testing::internal::GetCapturedStdout();
    EXPECT_EQ(result, 335);
    const std::string log = logText();
    // The warning is found as the severity, three spaces, then message 213 with its status.
    // Message 336 must appear in both the log and the console.
    EXPECT_NE(log.find(std::string(SEV_WARNING) + "   " + logged(213, statusArgs("0F"))), std::string::npos) << log;
    EXPECT_NE(log.find(logged(336)), std::string::npos);
    EXPECT_NE(console.find(logged(336)), std::string::npos) << "336 goes to the console too";
}

TEST_F(SerialRefusalTailTest, VerboseRefusalStartsAConsoleLineOfItsOwn)
{
    ASSERT_EQ(openOperatingLink(), 0);
    for (const bool verbose : {false, true}) {
        commands->setVerbose(verbose);
        CParamObj p = block();
        testing::internal::CaptureStdout();
        exchange({{3, bytesOf("00")}}, [&] { EXPECT_EQ(commands->invokeCmd(ERASE_SECTION, &p), 37); });
        // Only in verbose mode does a refusal print a lone newline to the console; otherwise
        // nothing is printed.
        EXPECT_EQ(testing::internal::GetCapturedStdout(), verbose ? "\n" : "");
    }
}

// ---- Request forms -----------------------------------------------------------------------------

class SerialDispatchTest : public SerialBench {};

TEST_F(SerialDispatchTest, ACommandWithoutAParameterBlockIsRefusedWith49)
{
    ASSERT_EQ(openOperatingLink(), 0);
    const Bytes sent = exchange({}, [&] {
        EXPECT_EQ(commands->invokeCmd(ERASE_SECTION, nullptr), 49);
        // Value 19 runs no command at all, so a missing block gives 0 and logs nothing.
        EXPECT_EQ(commands->invokeCmd(static_cast<COMMANDS>(19), nullptr), 0) << "no command, nothing to refuse";
    });
    EXPECT_TRUE(sent.empty());
    EXPECT_TRUE(logHas("Command 5 was given no parameter block.")) << logText();
    EXPECT_FALSE(logHas("Command 19")) << logText();
}

class SerialRequestFormTest : public SerialBench {};

TEST_F(SerialRequestFormTest, OffsetFormFollowsTheAddressWidthOfTheFlashMap)
{
    struct Row {
        bool extended;
        std::uint32_t offset;
        std::uint16_t length;
        const char* request;
    };
    // Without extended addressing the form is "0U&", four offset digits and four length digits.
    // With it the form is "0U-", five offset digits and four length digits, so 0x12345 and 0x40
    // become "0U-123450040", 12 bytes.
    const Row rows[] = {
        {false, 0x1234, 0x0040, "0U&12340040"},
        {false, 0x0000, 0x0400, "0U&00000400"},
        {false, 0xFFFF, 0xFFFF, "0U&FFFFFFFF"},
        {true, 0x12345, 0x0040, "0U-123450040"},
        {true, 0x00010, 0x0800, "0U-000100800"},
    };
    ASSERT_EQ(openOperatingLink(), 0);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.request);
        utility->setIntel(row.extended);
        CParamObj p = block();
        p.offset = row.offset;
        p.length = row.length;
        std::uint16_t result = 0xFFFF;
        // strlen gives the request length, so the step reads exactly what should be sent.
        const Bytes sent = exchange({{std::strlen(row.request), bytesOf("01")}},
                                    [&] { result = commands->invokeCmd(SELECT_FLASH_SECTION_OFFSET, &p); });
        EXPECT_EQ(sent, bytesOf(row.request));
        EXPECT_EQ(result, 0);
    }
}

TEST_F(SerialRequestFormTest, NumbersWiderThanTheirFieldAreRefusedUnsent)
{
    // Cutting the digits would address another place in the flash.
    ASSERT_EQ(openOperatingLink(), 0);
    struct Row {
        bool extended;
        COMMANDS command;
        std::uint32_t offset;
        std::uint16_t section;
        std::uint16_t result;
        std::string refusal; // what the log says was out of range
    };
    // The fields hold four, five and two hex digits, so 0x10000, 0x100000 and 0x100 are each one
    // past the largest value they fit. The log shows the value and the limit in decimal.
    const Row rows[] = {
        {false, SELECT_FLASH_SECTION_OFFSET, 0x10000, 0, 38, logged(437, "65536 65535")},
        {true, SELECT_FLASH_SECTION_OFFSET, 0x100000, 0, 38, logged(437, "1048576 1048575")},
        {false, SELECT_FLASH_SECTION, 0, 0x100, 35, logged(436, "256 255")},
    };
    for (const Row& row : rows) {
        utility->setIntel(row.extended);
        CParamObj p = block();
        p.offset = row.offset;
        p.section = row.section;
        std::uint16_t result = 0;
        const Bytes sent = exchange({}, [&] { result = commands->invokeCmd(row.command, &p); });
        EXPECT_EQ(result, row.result);
        EXPECT_TRUE(sent.empty());
        EXPECT_TRUE(logHas(row.refusal)) << logText();
    }
}

TEST_F(SerialRequestFormTest, DownloadIsHexTextOutsideFlashModeAndRawBytesInIt)
{
    const std::string crc = crcDigitsOfAB01(*utility);
    const auto crcValue = static_cast<std::uint16_t>(std::stoul(crc, nullptr, 16));
    for (const bool flashMode : {false, true}) {
        SCOPED_TRACE(flashMode ? "in flash mode" : "outside flash mode");
        // Each pass reopens the link in its own mode and checks that mode before sending.
        commands->close();
        if (flashMode)
            ASSERT_EQ(openFlashLink("01"), 0);
        else
            ASSERT_EQ(openOperatingLink(), 0);
        ASSERT_EQ(commands->inFlashMode(), flashMode);
        CParamObj p = block();
        // The chunk is taken at offset within the section's data.
        p.extra = {0x11, 0x22, 0xAB, 0x01, 0x33};
        p.offset = 2;
        p.length = 2;
        // In flash mode the request is the ASCII of "0U'", the CRC low byte then high byte, and
        // the raw data: 7 bytes. Outside it the request is "0U'", four CRC digits and four data
        // digits: 11 bytes.
        const Bytes expected = flashMode ? Bytes{0x30, 0x55, 0x27, static_cast<std::uint8_t>(crcValue & 0xFF),
                                                 static_cast<std::uint8_t>(crcValue >> 8), 0xAB, 0x01}
                                         : bytesOf("0U'" + crc + "AB01");
        EXPECT_EQ(expected.size(), flashMode ? 7u : 11u);
        std::uint16_t result = 0xFFFF;
        const Bytes sent = exchange({{expected.size(), bytesOf("01")}},
                                    [&] { result = commands->invokeCmd(DOWNLOAD_TO_SECTION_OFFSET, &p); });
        EXPECT_EQ(sent, expected);
        EXPECT_EQ(result, 0);
    }
}

TEST_F(SerialRequestFormTest, DownloadBeyondTheImageDataIsRefusedUnsent)
{
    ASSERT_EQ(openOperatingLink(), 0);
    CParamObj p = block();
    p.extra = {1, 2, 3, 4};
    // Offset 3 plus length 2 needs five bytes but only four exist, so the request is refused
    // unsent. Offset 2 would fit exactly.
    p.offset = 3;
    p.length = 2;
    std::uint16_t result = 0;
    const Bytes sent = exchange({}, [&] { result = commands->invokeCmd(DOWNLOAD_TO_SECTION_OFFSET, &p); });
    EXPECT_EQ(result, Result::OutOfMemory);
    EXPECT_TRUE(sent.empty());
}

TEST_F(SerialRequestFormTest, LargeDownloadIsTracedWithItsLength)
{
    ASSERT_EQ(openOperatingLink(), 0);
    CParamObj p = block();
    p.extra.assign(1024, 0x5A);
    p.length = 1024;
    std::uint16_t result = 0xFFFF;
    // 1024 bytes become 2048 hex characters, plus three head bytes and four CRC digits: 2055, the
    // length in the trace.
    const Bytes sent =
        exchange({{2 * 1024 + 7, bytesOf("01")}}, [&] { result = commands->invokeCmd(DOWNLOAD_TO_SECTION_OFFSET, &p); });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(sent.size(), 2u * 1024 + 7);
    EXPECT_TRUE(logHas(logged(265, "-") + " 30 55 27")) << "the head at level 1";
    EXPECT_TRUE(logHas(" (2055 bytes) \n"));
}

TEST_F(SerialRequestFormTest, TraceLevelDecidesHowMuchOfTheWireIsLogged)
{
    struct Row {
        std::uint16_t level;
        int headOnly;     // request head and length without the data
        int withData;     // request with its data bytes
        int replyTraces;  // the received trace
    };
    // Level 0 logs nothing. Level 1 logs the request head with its length and the reply. Level 2
    // logs the whole request with its data and the reply.
    const Row rows[] = {{0, 0, 0, 0}, {1, 1, 0, 1}, {2, 0, 1, 1}};
    ASSERT_EQ(openOperatingLink(), 0);
    const std::string head = logged(265, "-") + " 30 55 27 (11 bytes) \n";
    const std::string data = " 41 42 30 31 (11 bytes) \n"; // "AB01" after the CRC digits
    const std::string reply = logged(266, "-") + " 30 31\n";
    for (const Row& row : rows) {
        SCOPED_TRACE("TRACELEVEL " + std::to_string(row.level));
        config.getMiscParam()->setTraceLevel(row.level);
        // The log grows across rows, so each row counts only what its own call added.
        const int heads = logCount(head);
        const int datas = logCount(data);
        const int replies = logCount(reply);
        CParamObj p = block();
        p.extra = {0xAB, 0x01};
        p.length = 2;
        exchange({{11, bytesOf("01")}}, [&] { EXPECT_EQ(commands->invokeCmd(DOWNLOAD_TO_SECTION_OFFSET, &p), 0); });
        EXPECT_EQ(logCount(head) - heads, row.headOnly);
        EXPECT_EQ(logCount(data) - datas, row.withData);
        EXPECT_EQ(logCount(reply) - replies, row.replyTraces);
    }
}

// ---- Upload ------------------------------------------------------------------------------------

class SerialUploadTest : public SerialBench {
protected:
    // Uses the same CRC call with first argument 0 as crcDigitsOfAB01, so expected and computed
    // checks agree.
    std::uint16_t crcOf(const Bytes& data) { return utility->computeCrc16(0, data.data(), static_cast<std::uint32_t>(data.size())); }

    // Two uppercase digits per byte, the same form as the command's hex text.
    static std::string hex(const Bytes& bytes)
    {
        std::string out;
        char two[3];
        for (std::uint8_t b : bytes) {
            std::snprintf(two, sizeof two, "%.2X", b);
            out += two;
        }
        return out;
    }
};

TEST_F(SerialUploadTest, HexReplyIsReadAsTwoThenTheRestAndChecked)
{
    ASSERT_EQ(openOperatingLink(), 0);
    Bytes data;
    // Bytes 0x00, 0x11 and so on up to 0xFF.
    for (int i = 0; i < 16; ++i)
        data.push_back(static_cast<std::uint8_t>(i * 17));
    const std::uint16_t crc = crcOf(data);
    // The CRC high byte comes first as four digits, then 32 data digits: 36 characters, read as
    // two and then the other 34.
    const std::string reply = hex({static_cast<std::uint8_t>(crc >> 8), static_cast<std::uint8_t>(crc)}) + hex(data);
    ASSERT_EQ(reply.size(), 2u + 34u);

    // The buffer is exactly the requested length.
    CParamObj p = block(16);
    p.length = 16;
    std::uint16_t result = 0xFFFF;
    const Bytes sent = exchange({{3, bytesOf(reply)}}, [&] { result = commands->invokeCmd(UPLOAD_FROM_SECTION_OFFSET, &p); });
    EXPECT_EQ(sent, bytesOf("0U)"));
    EXPECT_EQ(result, 0);
    EXPECT_EQ(p.data, data);
    EXPECT_TRUE(logHas(" (36 bytes) \n"));
}

TEST_F(SerialUploadTest, RawReplyInFlashModeCarriesItsCrcLowByteFirst)
{
    ASSERT_EQ(openFlashLink("01"), 0);
    // The data includes 0x00, 0xFF and the bytes of "01", which can only pass as raw bytes, not as
    // hex text.
    const Bytes data{0x00, 0xFF, 0x30, 0x31, 0x10};
    const std::uint16_t crc = crcOf(data);
    CParamObj p = block(5);
    p.length = 5;
    std::uint16_t result = 0xFFFF;
    // In flash mode the CRC arrives as two raw bytes, low byte first, ahead of the data.
    exchange({{3, Bytes{static_cast<std::uint8_t>(crc), static_cast<std::uint8_t>(crc >> 8)} + data}},
             [&] { result = commands->invokeCmd(UPLOAD_FROM_SECTION_OFFSET, &p); });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(p.data, data);
}

TEST_F(SerialUploadTest, FailedCheckGives51WithTheDataCopied)
{
    ASSERT_EQ(openOperatingLink(), 0);
    const Bytes data{1, 2, 3, 4};
    // XOR with 0x0101 changes both CRC bytes, so the check fails however the bytes are ordered.
    const std::uint16_t wrong = static_cast<std::uint16_t>(crcOf(data) ^ 0x0101);
    CParamObj p = block(4);
    p.length = 4;
    std::uint16_t result = 0;
    exchange({{3, bytesOf(hex({static_cast<std::uint8_t>(wrong >> 8), static_cast<std::uint8_t>(wrong)}) + hex(data))}},
             [&] { result = commands->invokeCmd(UPLOAD_FROM_SECTION_OFFSET, &p); });
    EXPECT_EQ(result, 51);
    EXPECT_EQ(p.data, data);
    EXPECT_TRUE(logHas(logged(249)));
}

TEST_F(SerialUploadTest, FaultyRepliesGiveTheirCodesAndNeverOverrunData)
{
    struct Row {
        const char* name;
        std::vector<PtyPeer::Step> script;
        std::size_t dataSize;
        std::uint16_t result;
    };
    // Length 4 needs 12 hex characters: four CRC digits and eight data digits. Eleven is one
    // short, giving 22. Text of full length that is not hex gives 51. A 3-byte buffer cannot hold
    // 4 bytes and is refused before sending.
    const Row rows[] = {
        // A refusal arrives alone: it is logged, and the missing rest decides the result.
        {"refusal", {{3, bytesOf("03")}}, 4, 22},           {"one byte short", {{3, bytesOf("00000000000")}}, 4, 22},
        {"not hex", {{3, bytesOf("ZZ0102030405")}}, 4, 51}, {"silence", {{3, {}}}, 4, 22},
        {"dropped", {{3, bytesOf("00"), true}}, 4, 22},     {"buffer too small", {}, 3, Result::OutOfMemory},
    };
    ASSERT_EQ(openOperatingLink(), 0);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CParamObj p = block(row.dataSize);
        p.length = 4;
        std::uint16_t result = 0;
        exchange(row.script, [&] { result = commands->invokeCmd(UPLOAD_FROM_SECTION_OFFSET, &p); });
        EXPECT_EQ(result, row.result);
        EXPECT_EQ(p.data.size(), row.dataSize) << "the caller's buffer keeps its size";
    }
    // Only the refusal row answers "03", so its message is checked once after the loop.
    EXPECT_TRUE(logHas(logged(245, statusArgs("03"))));
}

TEST_F(SerialUploadTest, RefusalLookingStatusAtTheStartOfGoodDataStillSucceeds)
{
    // Hex data whose CRC digits begin "00": the command logs the refusal and still reads on.
    ASSERT_EQ(openOperatingLink(), 0);
    Bytes data;
    std::uint16_t crc = 0xFFFF;
    // Tries two-byte values from 1 upward and stops at the first whose CRC high byte is 0, so the
    // reply starts with "00". crc starts at 0xFFFF, so the loop body runs at least once.
    for (unsigned v = 1; v < 0x10000 && (crc >> 8) != 0; ++v) {
        data = {static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
        crc = crcOf(data);
    }
    ASSERT_EQ(crc >> 8, 0) << "no two-byte sample with a CRC below 0x100 found";
    CParamObj p = block(2);
    p.length = 2;
    std::uint16_t result = 0xFFFF;
    // A zero high byte makes the first two characters "00", which look like a refusal status.
    exchange({{3, bytesOf(hex({0, static_cast<std::uint8_t>(crc)}) + hex(data))}},
             [&] { result = commands->invokeCmd(UPLOAD_FROM_SECTION_OFFSET, &p); });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(p.data, data);
    EXPECT_TRUE(logHas(logged(244, statusArgs("00"))));
}

// ---- Switch into flash mode ------------------------------------------------------------------------

class SerialSwitchToFlashModeTest : public SerialBench {};

TEST_F(SerialSwitchToFlashModeTest, ReEnumerationRoundsAreBoundedByFlashRetry)
{
    struct Row {
        std::uint16_t flashRetry;
        int answers00;          // "00" answers before the scanner says "01"
        std::uint16_t result;
        int requests;           // switch requests sent
        bool inFlashMode;
    };
    // Requests sent are one plus the further rounds, capped at ten rounds. FLASHRETRY 2 with five
    // "00" answers gives three requests, all answered "00", and result 34. FLASHRETRY 60 stops at
    // eleven requests.
    const Row rows[] = {
        {0, 1, 0, 1, false},     // no further attempt: 0, the flag as it was
        {3, 1, 0, 2, true},      // re-enumerated once, then accepted
        {3, 3, 0, 4, true},
        {2, 5, 34, 3, false},    // still "00" after the rounds: given up
        {60, 20, 34, 11, false}, // FLASHRETRY above the fixed bound of ten rounds
    };
    config.setFlashMap("00");
    config.setEepromMap("00");
    for (const Row& row : rows) {
        SCOPED_TRACE("FLASHRETRY " + std::to_string(row.flashRetry) + ", " + std::to_string(row.answers00) +
                     " answers 00");
        // A new command object per row keeps one row's flash-mode flag from reaching the next.
        commands = std::make_unique<CSerialCommands>();
        config.addFlashParam("00")->setFlashRetry(row.flashRetry);
        ASSERT_EQ(openOperatingLink(), 0);
        std::vector<PtyPeer::Step> script;
        // Answers "00" for at most as many requests as the row sends, then "01" only if a request
        // is still left to answer.
        for (int i = 0; i < row.answers00 && i < row.requests; ++i)
            script.push_back({3, bytesOf("00")});
        if (row.answers00 < row.requests)
            script.push_back({3, bytesOf("01")});
        CParamObj p = block(3);
        std::uint16_t result = 0xFFFF;
        const Bytes sent = exchange(script, [&] { result = commands->invokeCmd(SWITCH_TO_FLASH_MODE, &p); });
        EXPECT_EQ(result, row.result);
        // Each switch request is the three bytes "0U ".
        EXPECT_EQ(sent.size(), 3u * static_cast<std::size_t>(row.requests));
        EXPECT_EQ(commands->inFlashMode(), row.inFlashMode);
    }
    EXPECT_TRUE(logHas(logged(192)));
    EXPECT_TRUE(logHas(logged(194)));
}

TEST_F(SerialSwitchToFlashModeTest, ScannerThatDoesNotComeBackGives34)
{
    config.setFlashMap("00");
    config.addFlashParam("00")->setFlashRetry(3);
    ASSERT_EQ(openOperatingLink(), 0);
    // The scanner is gone before the enumeration wait is over.
    config.getMiscParam()->setEnumerateWait(1);
    const testsupport::ScopedEnv shorterPauses("QLXKV_SLEEP_SCALE", "20");
    CParamObj p = block(3);
    std::uint16_t result = 0;
    // The link drops right after the "00" answer, so the scanner does not return before the
    // one-unit enumeration wait ends.
    exchange({{3, bytesOf("00"), true}}, [&] { result = commands->invokeCmd(SWITCH_TO_FLASH_MODE, &p); });
    EXPECT_EQ(result, 34);
    EXPECT_TRUE(logHas(logged(195)));
}

TEST_F(SerialSwitchToFlashModeTest, TakesTheScannersMapsAsTheCurrentIds)
{
    // The flash section of the map the scanner reports supplies FLASHRETRY.
    config.setFlashMap("02");
    config.setEepromMap("01");
    // FLASHID00 allows no further request. Two requests go out only if FLASHID02's value is used.
    config.addFlashParam("00")->setFlashRetry(0);
    config.addFlashParam("02")->setFlashRetry(5);
    ASSERT_EQ(openOperatingLink(), 0);
    CParamObj p = block(3);
    std::uint16_t result = 0xFFFF;
    const Bytes sent = exchange({{3, bytesOf("00")}, {3, bytesOf("01")}},
                                [&] { result = commands->invokeCmd(SWITCH_TO_FLASH_MODE, &p); });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(sent.size(), 6u) << "FLASHRETRY of FLASHID02 allowed a second request";
}

TEST_F(SerialSwitchToFlashModeTest, CommandsBeyondTheTableDoNothing)
{
    ASSERT_EQ(openOperatingLink(), 0);
    CParamObj p = block();
    // Values past the command table return 0 and write nothing, even with a parameter block.
    for (const int value : {19, 20, 255}) {
        std::uint16_t result = 0xFFFF;
        const Bytes sent = exchange({}, [&] { result = commands->invokeCmd(static_cast<COMMANDS>(value), &p); });
        EXPECT_EQ(result, 0);
        EXPECT_TRUE(sent.empty());
    }
}

} // namespace
} // namespace serialtest
