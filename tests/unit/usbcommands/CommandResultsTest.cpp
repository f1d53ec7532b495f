// Each USB command's request on the wire and its result for every kind of reply: acknowledge
// or data, refusal, not ready, an unknown reply, silence, and a closed link; what a judged
// reply logs and keeps; a command without a parameter block.
#include <ostream>

#include "UsbBench.h"

namespace usbtest {
namespace {

// One command with a reply it takes as success and the bytes it must send.
struct RequestCase {
    std::string name;
    COMMANDS command;
    Bytes reply;      // a reply the command takes as success
    Bytes expected;   // the message it sends (zero filled to 64)
};

// gtest prints a parameter through this overload, so a failing case shows its name instead of a
// dump of its bytes.
void PrintTo(const RequestCase& c, std::ostream* out)
{
    *out << c.name;
}

class UsbRequests : public UsbBench, public ::testing::WithParamInterface<RequestCase> {};

TEST_P(UsbRequests, SendsItsMessageInOneReport)
{
    const RequestCase& c = GetParam();
    ASSERT_EQ(openLink(), 0);
    // Section 7 appears as the byte 0x07 in SelectSection's expected request; the three zero extra
    // bytes match the length of 3.
    CParamObj param = block();
    param.section = 7;
    param.length = 3;
    param.extra.assign(3, 0);
    scanner->answer({c.reply});
    EXPECT_EQ(commands->invokeCmd(c.command, &param), 0);
    // The request must go out as exactly one report, equal to the expected bytes after message()
    // zero-fills them to 64.
    const std::vector<Bytes> messages = sent(1);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], message(c.expected));
}

// All but one request start with 0x35 0x1D followed by a command byte. PartId adds two zero bytes,
// SelectSection adds the section, and Configuration sends '0','0','A','0' instead. Each case name
// also becomes the test's name, so it must be a valid identifier.
INSTANTIATE_TEST_SUITE_P(
    Commands, UsbRequests,
    ::testing::Values(
        RequestCase{"SwitchToFlashMode", SWITCH_TO_FLASH_MODE, kComplete, {0x35, 0x1D, 0x00}},
        RequestCase{"PartNumber", REQUEST_PART_NUMBER, dataReply({'4', '9', '7', '-', '1'}), {0x35, 0x1D, 0x01}},
        RequestCase{"PartId", REQUEST_PART_ID, dataReply({0, 0, 1, 1, 0x80}), {0x35, 0x1D, 0x02, 0x00, 0x00}},
        RequestCase{"SelectSection", SELECT_FLASH_SECTION, kAck, {0x35, 0x1D, 0x03, 0x07}},
        RequestCase{"Crc16", GET_CRC16, kComplete, {0x35, 0x1D, 0x04}},
        RequestCase{"Erase", ERASE_SECTION, kComplete, {0x35, 0x1D, 0x05}},
        RequestCase{"Update", UPDATE_DEVICE, kComplete, {0x35, 0x1D, 0x07}},
        RequestCase{"Upload", UPLOAD_FROM_SECTION_OFFSET, dataReply({1, 2, 3}), {0x35, 0x1D, 0x08}},
        RequestCase{"Reset", RESET, kAck, {0x35, 0x1D, 0x09}},
        RequestCase{"Crc32", GET_CRC32, kComplete, {0x35, 0x1D, 0x0A}},
        RequestCase{"FlashCounter", INCREMENT_FLASH_COUNTER, kAck, {0x35, 0x1D, 0x0B}},
        RequestCase{"Configuration", REQUEST_CONFIGURATION, dataReply({'A'}), {'0', '0', 'A', '0'}},
        RequestCase{"FlashSize", REQUEST_FLASH_SIZE, dataReply({}), {0x35, 0x1D, 0x0E}},
        RequestCase{"SerialNumber", REQUEST_SERIAL_NUMBER, dataReply({5, 1, 2, 3, 4}), {0x35, 0x1D, 0x0F}},
        RequestCase{"ClassModel", REQUEST_CLASS_MODEL, dataReply({0x84, 0, 0x12, 0x34}), {0x35, 0x1D, 0x10}}),
    [](const ::testing::TestParamInfo<RequestCase>& p) { return p.param.name; });

// How the scanner answers in a result case.
enum class Answer { Reply, Silence, Closed };

struct ResultCase {
    std::string name;
    COMMANDS command;
    Answer answer;
    Bytes reply;
    std::uint16_t result;
    int message; // logged (ERROR or INFORMATION) by the command; 0: none looked for
};

void PrintTo(const ResultCase& c, std::ostream* out)
{
    *out << c.name;
}

class UsbResults : public UsbBench, public ::testing::WithParamInterface<ResultCase> {};

TEST_P(UsbResults, ResultAndMessage)
{
    const ResultCase& c = GetParam();
    ASSERT_EQ(openLink(), 0);
    CParamObj param = block();
    param.length = 3;
    param.extra.assign(3, 0x11);
    // Reply queues one answer, Silence leaves the scanner mute, and Closed closes the commands'
    // link before the call, so nothing can be sent.
    if (c.answer == Answer::Reply)
        scanner->answer({c.reply});
    else if (c.answer == Answer::Silence)
        scanner->silence();
    else
        commands->close();
    EXPECT_EQ(commands->invokeCmd(c.command, &param), c.result);
    if (c.message != 0) {
        // logged() turns the message number into the text searched for; the whole log is printed
        // if it is missing.
        EXPECT_TRUE(logHas(logged(c.message))) << logText();
    }
    if (c.answer == Answer::Closed) {
        EXPECT_EQ(scanner->requestCount(), 0u) << "nothing is sent on a closed link";
    }
}

const Bytes kPartNumber = dataReply({'4', '9', '7', '-', '3', '1', '0', '0', '2', '0', '0'});

// Every case named Unknown expects 33, and most refusals expect 48 with message 282.
// CounterRefused gets 63, and the serial-number and class-model refusals log nothing that is
// checked. An acknowledge counts as unknown for commands that expect data or completion. Silent
// and closed results differ from command to command.
INSTANTIATE_TEST_SUITE_P(
    Commands, UsbResults,
    ::testing::Values(
        ResultCase{"SwitchRefused", SWITCH_TO_FLASH_MODE, Answer::Reply, kRefusal, 48, 282},
        ResultCase{"SwitchSilent", SWITCH_TO_FLASH_MODE, Answer::Silence, {}, 13, 0},
        ResultCase{"SwitchClosed", SWITCH_TO_FLASH_MODE, Answer::Closed, {}, 46, 0},
        ResultCase{"PartNumberRefused", REQUEST_PART_NUMBER, Answer::Reply, kRefusal, 48, 282},
        ResultCase{"PartNumberUnknown", REQUEST_PART_NUMBER, Answer::Reply, kAck, 33, 283},
        ResultCase{"PartNumberSilent", REQUEST_PART_NUMBER, Answer::Silence, {}, 15, 0},
        ResultCase{"PartNumberClosed", REQUEST_PART_NUMBER, Answer::Closed, {}, 47, 0},
        ResultCase{"PartIdSilent", REQUEST_PART_ID, Answer::Silence, {}, 52, 0},
        ResultCase{"PartIdClosed", REQUEST_PART_ID, Answer::Closed, {}, 45, 0},
        ResultCase{"SelectRefused", SELECT_FLASH_SECTION, Answer::Reply, kRefusal, 48, 282},
        ResultCase{"SelectNotReady", SELECT_FLASH_SECTION, Answer::Reply, kNotReady, 35, 0},
        ResultCase{"SelectUnknown", SELECT_FLASH_SECTION, Answer::Reply, kComplete, 33, 285},
        ResultCase{"SelectSilent", SELECT_FLASH_SECTION, Answer::Silence, {}, 16, 0},
        ResultCase{"SelectClosed", SELECT_FLASH_SECTION, Answer::Closed, {}, 35, 0},
        ResultCase{"Crc16Failed", GET_CRC16, Answer::Reply, kFailed, 33, 286},
        ResultCase{"Crc16Silent", GET_CRC16, Answer::Silence, {}, 17, 0},
        ResultCase{"Crc16Closed", GET_CRC16, Answer::Closed, {}, 36, 0},
        ResultCase{"EraseFailed", ERASE_SECTION, Answer::Reply, kFailed, 37, 287},
        ResultCase{"EraseUnknown", ERASE_SECTION, Answer::Reply, kAck, 33, 288},
        ResultCase{"EraseSilent", ERASE_SECTION, Answer::Silence, {}, 18, 0},
        ResultCase{"EraseClosed", ERASE_SECTION, Answer::Closed, {}, 37, 0},
        ResultCase{"OffsetRefused", SELECT_FLASH_SECTION_OFFSET, Answer::Reply, kRefusal, 48, 282},
        ResultCase{"OffsetNotReady", SELECT_FLASH_SECTION_OFFSET, Answer::Reply, kNotReady, 38, 289},
        ResultCase{"OffsetUnknown", SELECT_FLASH_SECTION_OFFSET, Answer::Reply, kComplete, 33, 290},
        ResultCase{"OffsetSilent", SELECT_FLASH_SECTION_OFFSET, Answer::Silence, {}, 19, 0},
        ResultCase{"OffsetClosed", SELECT_FLASH_SECTION_OFFSET, Answer::Closed, {}, 38, 0},
        ResultCase{"DownloadAcknowledged", DOWNLOAD_TO_SECTION_OFFSET, Answer::Reply, kAck, 0, 0},
        ResultCase{"DownloadRefused", DOWNLOAD_TO_SECTION_OFFSET, Answer::Reply, kRefusal, 48, 282},
        ResultCase{"DownloadNotReady", DOWNLOAD_TO_SECTION_OFFSET, Answer::Reply, kNotReady, 39, 291},
        ResultCase{"DownloadUnknown", DOWNLOAD_TO_SECTION_OFFSET, Answer::Reply, kComplete, 33, 292},
        ResultCase{"DownloadSilent", DOWNLOAD_TO_SECTION_OFFSET, Answer::Silence, {}, 20, 0},
        ResultCase{"DownloadClosed", DOWNLOAD_TO_SECTION_OFFSET, Answer::Closed, {}, 39, 0},
        ResultCase{"UpdateFailed", UPDATE_DEVICE, Answer::Reply, kFailed, 40, 293},
        ResultCase{"UpdateUnknown", UPDATE_DEVICE, Answer::Reply, kAck, 33, 294},
        ResultCase{"UpdateSilent", UPDATE_DEVICE, Answer::Silence, {}, 21, 0},
        ResultCase{"UpdateClosed", UPDATE_DEVICE, Answer::Closed, {}, 40, 0},
        ResultCase{"UploadRefused", UPLOAD_FROM_SECTION_OFFSET, Answer::Reply, kRefusal, 48, 282},
        ResultCase{"UploadUnknown", UPLOAD_FROM_SECTION_OFFSET, Answer::Reply, kAck, 33, 295},
        ResultCase{"UploadSilent", UPLOAD_FROM_SECTION_OFFSET, Answer::Silence, {}, 22, 0},
        ResultCase{"UploadClosed", UPLOAD_FROM_SECTION_OFFSET, Answer::Closed, {}, 41, 0},
        ResultCase{"ResetAcknowledged", RESET, Answer::Reply, kAck, 0, 250},
        ResultCase{"ResetRefused", RESET, Answer::Reply, kRefusal, 48, 282},
        ResultCase{"ResetUnknown", RESET, Answer::Reply, kNotReady, 33, 296},
        ResultCase{"ResetSilent", RESET, Answer::Silence, {}, 23, 0},
        ResultCase{"ResetClosed", RESET, Answer::Closed, {}, 42, 0},
        ResultCase{"Crc32Unknown", GET_CRC32, Answer::Reply, kAck, 33, 297},
        ResultCase{"Crc32Silent", GET_CRC32, Answer::Silence, {}, 53, 0},
        ResultCase{"Crc32Closed", GET_CRC32, Answer::Closed, {}, 54, 0},
        ResultCase{"CounterRefused", INCREMENT_FLASH_COUNTER, Answer::Reply, kRefusal, 63, 282},
        ResultCase{"CounterNotReady", INCREMENT_FLASH_COUNTER, Answer::Reply, kNotReady, 33, 298},
        ResultCase{"CounterSilent", INCREMENT_FLASH_COUNTER, Answer::Silence, {}, 62, 0},
        ResultCase{"CounterClosed", INCREMENT_FLASH_COUNTER, Answer::Closed, {}, 63, 0},
        ResultCase{"ConfigurationRefused", REQUEST_CONFIGURATION, Answer::Reply, kRefusal, 48, 282},
        ResultCase{"ConfigurationUnknown", REQUEST_CONFIGURATION, Answer::Reply, kAck, 33, 298},
        ResultCase{"ConfigurationSilent", REQUEST_CONFIGURATION, Answer::Silence, {}, 56, 0},
        ResultCase{"ConfigurationClosed", REQUEST_CONFIGURATION, Answer::Closed, {}, 64, 0},
        ResultCase{"SerialNumberRefused", REQUEST_SERIAL_NUMBER, Answer::Reply, kRefusal, 48, 0},
        ResultCase{"SerialNumberSilent", REQUEST_SERIAL_NUMBER, Answer::Silence, {}, 52, 0},
        ResultCase{"SerialNumberClosed", REQUEST_SERIAL_NUMBER, Answer::Closed, {}, 341, 0},
        ResultCase{"FlashSizeSilent", REQUEST_FLASH_SIZE, Answer::Silence, {}, 343, 0},
        ResultCase{"FlashSizeClosed", REQUEST_FLASH_SIZE, Answer::Closed, {}, 340, 0},
        ResultCase{"ClassModelRefused", REQUEST_CLASS_MODEL, Answer::Reply, kRefusal, 48, 0},
        ResultCase{"ClassModelSilent", REQUEST_CLASS_MODEL, Answer::Silence, {}, 345, 0},
        ResultCase{"ClassModelClosed", REQUEST_CLASS_MODEL, Answer::Closed, {}, 342, 0}),
    [](const ::testing::TestParamInfo<ResultCase>& p) { return p.param.name; });

// What a judged reply leaves besides its result: its line in the log (or none), and the
// reply kept for the failure report only where the command does not know it.
struct JudgementCase {
    std::string name;
    // When true, SWITCH_TO_FLASH_MODE is run first and must succeed, so the judged command runs in
    // flash mode.
    bool inFlashMode;
    COMMANDS command;
    Bytes reply;
    std::uint16_t result;
    int message;      // logged; 0: none
    int notLogged;    // must not be logged; 0: nothing looked for
    const char* kept; // the failure report's reply afterwards; nullptr: none
};

void PrintTo(const JudgementCase& c, std::ostream* out)
{
    *out << c.name;
}

class UsbJudgement : public UsbBench, public ::testing::WithParamInterface<JudgementCase> {};

TEST_P(UsbJudgement, LogsItsLineAndKeepsOnlyAnUnknownReply)
{
    const JudgementCase& c = GetParam();
    ASSERT_EQ(openLink(), 0);
    CParamObj param = block();
    if (c.inFlashMode) {
        // The switch's own kComplete reply is queued first, so the judged command gets the second
        // queued answer.
        scanner->answer({kComplete});
        ASSERT_EQ(commands->invokeCmd(SWITCH_TO_FLASH_MODE, &param), 0);
    }
    scanner->answer({c.reply});
    EXPECT_EQ(commands->invokeCmd(c.command, &param), c.result);
    if (c.message != 0) {
        EXPECT_TRUE(logHas(logged(c.message))) << logText();
    }
    if (c.notLogged != 0) {
        EXPECT_FALSE(logHas(logged(c.notLogged))) << logText();
    }
    if (c.kept == nullptr) {
        // A null reply means nothing was kept for the failure report.
        EXPECT_EQ(config.getErrorReply(), nullptr);
    } else {
        ASSERT_NE(config.getErrorReply(), nullptr);
        // The kept reply is text of sixteen hex digits, eight bytes; in ResetUnknown the data
        // bytes AB CD appear as the fifth and sixth.
        EXPECT_STREQ(config.getErrorReply(), c.kept);
    }
}

// SelectNotReady gives 35 in and out of flash mode, but message 284 is logged only in flash mode.
// Only SelectUnknown and ResetUnknown keep their reply. ClassModel's unknown reply is answered
// like a refusal: 48 with 282.
INSTANTIATE_TEST_SUITE_P(
    Commands, UsbJudgement,
    ::testing::Values(
        JudgementCase{"SelectNotReadyInFlashMode", true, SELECT_FLASH_SECTION, kNotReady, 35, 284, 0, nullptr},
        // The flash-mode probe's expected answer: the same result, no message.
        JudgementCase{"SelectNotReadyOutsideFlashMode", false, SELECT_FLASH_SECTION, kNotReady, 35, 0, 284, nullptr},
        JudgementCase{"SelectUnknown", true, SELECT_FLASH_SECTION, kUnknown, 33, 285, 0, "1003440000000000"},
        JudgementCase{"ResetUnknown", true, RESET, dataReply({0xAB, 0xCD}), 33, 296, 0, "50030800ABCD0000"},
        JudgementCase{"PartNumberUnknown", false, REQUEST_PART_NUMBER, kAck, 33, 283, 0, nullptr},
        JudgementCase{"ClassModelUnknown", false, REQUEST_CLASS_MODEL, kUnknown, 48, 282, 0, nullptr}),
    [](const ::testing::TestParamInfo<JudgementCase>& p) { return p.param.name; });

TEST_F(UsbBench, ACommandWithoutAParameterBlockIsRefusedWith49)
{
    ASSERT_EQ(openLink(), 0);
    // A null block is refused with 49 before anything is sent, and the log names the command by
    // its number, 10 for RESET.
    EXPECT_EQ(commands->invokeCmd(RESET, nullptr), 49);
    // 19 returns 0 and, as the check below shows, logs nothing.
    EXPECT_EQ(commands->invokeCmd(static_cast<COMMANDS>(19), nullptr), 0) << "no command, nothing to refuse";
    EXPECT_EQ(scanner->requestCount(), 0u);
    EXPECT_TRUE(logHas("Command 10 was given no parameter block.")) << logText();
    EXPECT_FALSE(logHas("Command 19")) << logText();
}

TEST_F(UsbBench, CommandsWithoutAUsbFormDoNothing)
{
    ASSERT_EQ(openLink(), 0);
    CParamObj param = block();
    // None of these four numbers has a USB form: each returns 0 and sends no request.
    for (int command : {14, 15, 19, 200})
        EXPECT_EQ(commands->invokeCmd(static_cast<COMMANDS>(command), &param), 0) << command;
    EXPECT_EQ(scanner->requestCount(), 0u);
}

TEST_F(UsbBench, ARefusalAfterProgressOutputStartsANewConsoleLine)
{
    ASSERT_EQ(openLink(), 0);
    commands->setVerbose(true);
    CParamObj param = block();
    param.length = 3;
    scanner->answer({kNotReady});
    testing::internal::CaptureStdout();
    // With verbose output on, the not-ready reply to the offset command fails with 38, and the
    // only output it writes is a newline.
    EXPECT_EQ(commands->invokeCmd(SELECT_FLASH_SECTION_OFFSET, &param), 38);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\n");
}

} // namespace
} // namespace usbtest
