// The USB commands that identify the scanner and read facts from it: part number, part id
// (and parseIds, which records it), the configuration record with the three query
// operations, serial number, flash size, class and model, and the flash-mode probe
// CheckFlashStatus.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/Result.h"
#include "engine/commands/UsbCommands.h"
#include "engine/config/ConfigParam.h"
#include "engine/config/ParamObj.h"
#include "engine/util/MessageFormat.h"
#include "engine/util/ScanUtility.h"

using namespace usbwire;

namespace {

// not open, send failed, read failed (52), traces, trace form
constexpr CommandProfile kPartNumberProfile{Result::PartNumberOnClosedLink, Result::PartNumberNoAnswer,
                                            Result::PartNumberNoAnswer, msg::SentIdentification,
                                            msg::ReceivedIdentification};
// Part id fails with PartIdRefused when the link is not open, PartIdNoAnswer when the send fails
// and PortFailure when the read reports 52.
constexpr CommandProfile kPartIdProfile{Result::PartIdRefused, Result::PartIdNoAnswer, Result::PortFailure,
                                        msg::SentPartId, msg::ReceivedPartId};
// The configuration query answers ConfigurationNoAnswer both when the send fails and when the read
// reports 52, and traces in the Head form.
constexpr CommandProfile kConfigurationProfile{Result::ConfigurationOnClosedLink, Result::ConfigurationNoAnswer,
                                               Result::ConfigurationNoAnswer, msg::SentConfiguration,
                                               msg::ReceivedConfiguration};
// The Ids form traces each request byte as " %02X" and the reply only up to its first zero byte.
constexpr CommandProfile kSerialNumberProfile{Result::SerialNumberOnClosedLink, Result::SerialNumberNoAnswer,
                                              Result::PortFailure, msg::SentIdentification, msg::ReceivedIdentification,
                                              TraceForm::Ids};
constexpr CommandProfile kFlashSizeProfile{Result::FlashSizeOnClosedLink, Result::FlashSizeNoAnswer,
                                           Result::FlashSizeNoAnswer, msg::SentFlashSize, msg::ReceivedFlashSize,
                                           TraceForm::Ids};
constexpr CommandProfile kClassModelProfile{Result::ClassModelOnClosedLink, Result::ClassModelNoAnswer,
                                            Result::ClassModelNoAnswer, msg::SentClassModel, msg::ReceivedClassModel,
                                            TraceForm::Ids};

constexpr auto Accept = Outcome::Accept;
// The refusal line shared by the tables: a reply with the refusal prefix waits modeWaitTime, ends
// the log and progress lines, logs UsbRequestRefused and yields RequestRefused.
constexpr ReplyRule kRefused{&kRefusal, Outcome::Refuse, msg::UsbRequestRefused, Result::RequestRefused};

// prefix, outcome, message, result
constexpr ReplyRule kPartNumberRules[] = {
    kRefused,
    {&kDataReply, Accept},
    {nullptr, Outcome::LineEnd, msg::UsbUnexpectedPartNumberReply, Result::UnexpectedReply},
};
// Only a last-data reply is accepted, so a reply with the more-data prefix falls through to the
// Unexpected line, which keeps the reply for the failure report before refusing.
constexpr ReplyRule kConfigurationRules[] = {
    {&kLastData, Accept},
    kRefused,
    {nullptr, Outcome::Unexpected, msg::UsbUnexpectedReply, Result::UnexpectedReply},
};
// Serial number, class and model: anything but data is taken for a refusal.
constexpr ReplyRule kDataRules[] = {
    {&kDataReply, Accept},
    {nullptr, Outcome::Bare, msg::UsbRequestRefused, Result::RequestRefused},
};

// The five part ids (flash map, EEPROM map, flash version, EEPROM version, reserved number) follow
// the status prefix in the part-id reply.
constexpr std::size_t kIdBytes = 5;
constexpr std::size_t kIdsAt = 4;
constexpr std::size_t kRecordAt = 4;
// Bytes 4 to 63 of the reply, so the record runs to the end of the 64-byte reply.
constexpr std::size_t kRecordLength = 60;
// Eleven characters plus the terminating zero fill kNumberBuffer exactly.
constexpr std::size_t kPartNumberLength = 11;
constexpr std::size_t kPartNumberSearch = 8;   // the '-' is looked for in reply bytes 0 to 7
constexpr std::size_t kNumberBuffer = 12;      // cleared before a number is put there
// Both the reply wait and the mode wait of the flash-mode probe.
constexpr std::uint32_t kProbeWaitMs = 3000;
constexpr std::uint16_t kProbeSection = 4;

// A zero-terminated text that starts at bytes and ends at the latest at bytes + size.
std::string textOf(const std::uint8_t* bytes, std::size_t size)
{
    // With no zero in range the whole span is taken: for "AB\0C" with size 4 the result is "AB",
    // and with size 2 it is also "AB".
    const std::uint8_t* end = std::find(bytes, bytes + size, 0);
    return std::string(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(end - bytes));
}

// The fields of the configuration record, counted from 1; an empty field keeps its place.
std::string recordField(const std::string& record, std::size_t number)
{
    std::size_t start = 0;
    // Skips number - 1 commas; a number of 0 or 1 gives the first field.
    for (std::size_t field = 1; field < number; ++field) {
        const std::size_t comma = record.find(',', start);
        // Too few fields: for "X,MOD,12,SN1,FW" field 6 runs out of commas at the fifth step and
        // is empty.
        if (comma == std::string::npos)
            return {};
        start = comma + 1;
    }
    const std::size_t comma = record.find(',', start);
    // The last field has no comma after it and runs to the end, so field 5 of that record is "FW".
    return record.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
}

void copyText(char* text, std::size_t textSize, const std::string& value)
{
    // The caller must pass a nonzero textSize; a longer value is cut to textSize - 1 characters
    // and always terminated.
    const std::size_t length = std::min(value.size(), textSize - 1);
    std::memcpy(text, value.data(), length);
    text[length] = '\0';
}

} // namespace

// ---- Part number ---------------------------------------------------------------------------

std::uint16_t CUsbCommands::requestPartNumber(CParamObj* param)
{
    if (param->data.size() < kNumberBuffer)
        return refuseSmallBuffer("reply", param->data.size(), kNumberBuffer);
    // Clearing first leaves an empty, terminated number when the reply carries no '-'.
    std::fill_n(param->data.begin(), kNumberBuffer, 0);
    Reply reply{};
    if (const std::uint16_t r = requestJudged(kPartNumberProfile, controlRequest(CMD_REQUEST_PART_NUMBER, 3), param,
                                              kPartNumberRules, reply.data());
        r != Result::Success)
        return r;
    const std::uint8_t* dash = std::find(reply.begin(), reply.begin() + kPartNumberSearch, '-');
    if (dash != reply.begin() + kPartNumberSearch) {
        // The part number starts just after the dash: a dash at byte 6 gives from 7, and min(11,
        // 64 - 7) copies 11 bytes into data[0..10].
        const std::size_t from = static_cast<std::size_t>(dash - reply.begin()) + 1;
        std::copy_n(reply.begin() + static_cast<long>(from), std::min(kPartNumberLength, kReplyLength - from),
                    param->data.begin());
        // Terminates the copied number even when all 11 copied bytes are nonzero.
        param->data[kNumberBuffer - 1] = 0;
    }
    // The log shows the reply text after its four status bytes, up to its first zero.
    log(0, SEV_INFORMATION, msg::PartNumberReply(textOf(reply.data() + 4, kReplyLength - 4).c_str()),
        LOG_SCREEN_AND_FILE);
    return Result::Success;
}

// ---- Part id and parseIds ------------------------------------------------------------------

std::uint16_t CUsbCommands::requestPartId(CParamObj* param)
{
    // exchange writes the whole reply straight into param->data, so the buffer must hold all 64
    // bytes.
    if (param->data.size() < kReplyLength)
        return refuseSmallBuffer("reply", param->data.size(), kReplyLength);
    std::vector<std::uint8_t> request = controlRequest(CMD_REQUEST_PART_ID, 5);
    // The reply is judged by parseIds, which the run driver hands it.
    return exchange(kPartIdProfile, request, param->data.data(), param->waitTime);
}

// reply: the whole part-id reply (the run driver's buffer of at least 64 bytes), status
// prefix first, the five ids from byte 4 on.
std::uint16_t CUsbCommands::parseIds(const std::uint8_t* reply)
{
    // The refusal and data prefixes differ in their first byte, so a refusal can never pass the
    // data test below.
    if (reply != nullptr && starts(reply, kRefusal)) {
        log(0, SEV_ERROR, msg::RequestRefused, LOG_FILE_ONLY);
        return Result::PartIdRefused;
    }
    // A missing reply, a missing configuration and any other status all give UnexpectedReply.
    if (reply == nullptr || config_ == nullptr || !starts(reply, kDataReply)) {
        logSame(0, "\n");
        log(0, SEV_ERROR, msg::UsbUnexpectedIdentificationReply, LOG_FILE_ONLY);
        return Result::UnexpectedReply;
    }
    using Setter = void (CConfigParam::*)(const char*);
    static constexpr Setter kSetters[kIdBytes] = {&CConfigParam::setFlashMap, &CConfigParam::setEepromMap,
                                                  &CConfigParam::setFlashVersion, &CConfigParam::setEepromVersion,
                                                  &CConfigParam::setReservedNumber};
    static constexpr Msg<const char *> kMessages[kIdBytes] = {msg::FlashMap, msg::EepromMap, msg::FlashVersion,
                                                              msg::EepromVersion, msg::ReservedNumber};
    const std::uint8_t* ids = reply + kIdsAt;
    for (std::size_t i = 0; i < kIdBytes; ++i) {
        // Each id becomes two uppercase hex digits, e.g. 0x1A gives "1A", handed to the setter and
        // logged under the message at the same index.
        const std::string text = formatText("%.2X", static_cast<unsigned>(ids[i]));
        (config_->*kSetters[i])(text.c_str());
        log(0, SEV_INFORMATION, kMessages[i](text.c_str()), LOG_SCREEN_AND_FILE);
    }
    // The top bit of the fifth id marks CRC32 support: 0x85 gives true, 0x05 false.
    config_->setSupportsCrc32((ids[4] & 0x80) != 0);
    // These keys select the flash and EEPROM parameter sets that currentFlashParam and
    // currentEepromParam look up; a null map leaves them empty, and those lookups then return
    // null.
    flashId_ = config_->getFlashMap() != nullptr ? config_->getFlashMap() : "";
    eepromId_ = config_->getEepromMap() != nullptr ? config_->getEepromMap() : "";
    // Flash maps whose text begins "01", "02" or "03" switch the utility to Intel handling;
    // nothing here switches it back.
    if (utility_ != nullptr && (flashId_.rfind("01", 0) == 0 || flashId_.rfind("02", 0) == 0 ||
                                flashId_.rfind("03", 0) == 0))
        utility_->setIntel(true);
    return Result::Success;
}

// ---- Configuration record and the older queries ----------------------------------------

std::uint16_t CUsbCommands::requestConfiguration(CParamObj* param)
{
    if (param->data.size() < kRecordLength)
        return refuseSmallBuffer("reply", param->data.size(), kRecordLength);
    // The configuration request is the four ASCII bytes of kConfigurationRequest, not a control
    // request.
    const std::vector<std::uint8_t> request(std::begin(kConfigurationRequest), std::end(kConfigurationRequest));
    Reply reply{};
    if (const std::uint16_t r = requestJudged(kConfigurationProfile, request, param, kConfigurationRules, reply.data());
        r != Result::Success)
        return r;
    // A successful configuration reply clears the flash-mode flag that initialize sets from
    // CheckFlashStatus.
    inFlashMode_ = false;
    std::copy_n(reply.begin() + kRecordAt, kRecordLength, param->data.begin());
    return Result::Success;
}

std::uint16_t CUsbCommands::queryRecord(CParamObj* param, char* text, std::size_t textSize, RecordItem item)
{
    // With no param the command is still invoked and its result returned; no text is written.
    if (param == nullptr)
        return invokeCmd(REQUEST_CONFIGURATION, param);
    const std::uint16_t result = invokeCmd(REQUEST_CONFIGURATION, param);
    // On failure, a null text or a zero size the result is passed on and text is left as it was.
    if (result != Result::Success || text == nullptr || textSize == 0)
        return result;
    // The record is at most 60 characters and the caller's buffer holds at least that many.
    const std::string record = textOf(param->data.data(), std::min(param->data.size(), kRecordLength));
    std::string value;
    switch (item) {
    case RecordItem::Model:
        // Model is fields 2 and 3 joined by '-': "A,MS,1690,123,2.0" gives "MS-1690"; with both
        // missing it is "-".
        value = recordField(record, 2) + "-" + recordField(record, 3);
        break;
    case RecordItem::SerialNumber:
        value = recordField(record, 4);
        break;
    case RecordItem::FirmwareVersion:
        value = recordField(record, 5);
        break;
    }
    copyText(text, textSize, value);
    return Result::Success;
}

std::uint16_t CUsbCommands::queryScannerModel(CParamObj* param, char* text, std::size_t textSize)
{
    return queryRecord(param, text, textSize, RecordItem::Model);
}

std::uint16_t CUsbCommands::querySerialNumber(CParamObj* param, char* text, std::size_t textSize)
{
    return queryRecord(param, text, textSize, RecordItem::SerialNumber);
}

std::uint16_t CUsbCommands::queryFirmwareVersion(CParamObj* param, char* text, std::size_t textSize)
{
    return queryRecord(param, text, textSize, RecordItem::FirmwareVersion);
}

// ---- Serial number, flash size, class and model --------------------------------------------

std::uint16_t CUsbCommands::requestSerialNumber(CParamObj* param)
{
    if (param->data.size() < kNumberBuffer)
        return refuseSmallBuffer("reply", param->data.size(), kNumberBuffer);
    std::fill_n(param->data.begin(), kNumberBuffer, 0);
    Reply reply{};
    // The send, read, trace and judgement are done step by step here rather than by requestJudged.
    if (const std::uint16_t sent = sendRequest(kSerialNumberProfile, controlRequest(CMD_REQUEST_SERIAL_NUMBER, 3));
        sent != 0)
        return sent;
    std::fill(reply.begin(), reply.end(), 0);
    const int read = portHandler_->getReply(reply.data(), static_cast<int>(kReplyLength), param->waitTime, &osError_);
    traceReply(kSerialNumberProfile, reply.data());
    // A nonzero code from the port handler is returned as it stands, without the profile's
    // readFailed mapping.
    if (read != 0)
        return static_cast<std::uint16_t>(read);
    // Anything but a data reply yields RequestRefused with only the message logged.
    if (const std::uint16_t judged = judgeReply(reply.data(), param, kDataRules); judged != Result::Success)
        return judged;
    // The first byte is unpadded, the others two digits: 1A 00 0B C0 01 gives "1a-000bc001", 11
    // characters; a first byte of 05 gives 10.
    const std::string number = formatText("%x-%02x%02x%02x%02x", static_cast<unsigned>(reply[4]),
                                          static_cast<unsigned>(reply[5]), static_cast<unsigned>(reply[6]),
                                          static_cast<unsigned>(reply[7]), static_cast<unsigned>(reply[8]));
    // At most 11 characters are copied, so data[11] keeps the zero from the clear and terminates
    // the number.
    std::copy_n(number.begin(), std::min<std::size_t>(number.size(), kNumberBuffer - 1), param->data.begin());
    return Result::Success;
}

std::uint16_t CUsbCommands::requestFlashSize(CParamObj* param)
{
    if (param->data.size() < kReplyLength)
        return refuseSmallBuffer("reply", param->data.size(), kReplyLength);
    // The clear supplies the terminator, since the code text is copied without one.
    std::fill_n(param->data.begin(), kReplyLength, 0);
    Reply reply{};
    if (const std::uint16_t r =
            exchange(kFlashSizeProfile, controlRequest(CMD_REQUEST_FLASH_SIZE, 3), reply.data(), param->waitTime);
        r != Result::Success)
        return r;
    // The size code is the last byte; the whole of bytes 3 to 9 goes into the log.
    const std::string code = formatText("%x", static_cast<unsigned>(reply[9]));
    // Byte 9 as unpadded lowercase hex: 0x17 gives "17", 0x07 gives "7".
    std::copy(code.begin(), code.end(), param->data.begin());
    // hexBytes renders 7 bytes from byte 3, that is bytes 3 to 9, which includes the size code.
    log(0, SEV_INFORMATION, msg::FlashSizeReply(hexBytes(reply.data() + 3, 7, "%02X").c_str()), LOG_FILE_ONLY);
    return Result::Success;
}

std::uint16_t CUsbCommands::requestClassModel(CParamObj* param)
{
    static constexpr std::size_t kText = 10; // "CCCC-MMMM" and its terminating zero
    if (param->data.size() < kText)
        return refuseSmallBuffer("reply", param->data.size(), kText);
    // Only four bytes are cleared; the full text and its terminator overwrite the first ten below.
    std::fill_n(param->data.begin(), 4, 0);
    Reply reply{};
    if (const std::uint16_t r = requestJudged(kClassModelProfile, controlRequest(CMD_REQUEST_CLASS_MODEL, 3), param,
                                              kDataRules, reply.data());
        r != Result::Success)
        return r;
    // Two bytes each for class and model: 00 12 03 4F gives "0012-034f", always nine characters.
    const std::string text = formatText("%02x%02x-%02x%02x", static_cast<unsigned>(reply[4]),
                                        static_cast<unsigned>(reply[5]), static_cast<unsigned>(reply[6]),
                                        static_cast<unsigned>(reply[7]));
    std::copy(text.begin(), text.end(), param->data.begin());
    // Index 9 is within the buffer, which was checked to hold at least ten bytes.
    param->data[text.size()] = 0;
    return Result::Success;
}

// ---- Flash-mode probe ----------------------------------------------------------------------

std::uint16_t CUsbCommands::CheckFlashStatus()
{
    // initialize takes a zero result from this select as meaning the scanner is already in flash
    // mode.
    CParamObj probe;
    probe.waitTime = kProbeWaitMs;
    probe.modeWaitTime = kProbeWaitMs;
    // The probe supplies its own 64-byte zeroed reply buffer.
    probe.data.assign(kReplyLength, 0);
    probe.section = kProbeSection;
    // Any failure code is returned unchanged for the caller to judge.
    return invokeCmd(SELECT_FLASH_SECTION, &probe);
}
