// The serial commands that identify the scanner and read facts from it: part number, part
// id (and parseIds, which records it), the flash counter, the configuration record with the
// three query operations, the two release-one requests of older scanners, serial number,
// flash size, class and model, and the flash-mode probe CheckFlashStatus.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/Result.h"
#include "engine/commands/SerialCommands.h"
#include "engine/config/ConfigParam.h"
#include "engine/config/ParamObj.h"
#include "engine/util/MessageFormat.h"
#include "engine/util/ScanUtility.h"
#include "platform/clock.h"

using namespace serialwire;

namespace {

// Every profile in this file uses the zero-padded style for both bytes.
constexpr auto Z = ByteStyle::ZeroPadded;

// not open, write code, any write failure, read code, read failures, traces, byte styles
constexpr CommandProfile kPartNumberProfile{Result::PartNumberOnClosedLink, Result::PartNumberNoAnswer, true,
                                            Result::PartNumberNoAnswer, ReadFailure::Port52, msg::SentIdentification,
                                            msg::ReceivedIdentification, Z, Z};
// A PortFailure from this profile's read is handled by requestPartId itself, by reopening the
// link.
constexpr CommandProfile kPartIdProfile{Result::PartIdRefused, Result::PartIdNoAnswer, false, Result::PartIdNoAnswer,
                                        ReadFailure::Port52, msg::SentPartId, msg::ReceivedPartId, Z, Z};
constexpr CommandProfile kCounterProfile{Result::FlashCounterRefused, Result::FlashCounterNoAnswer, false,
                                         Result::FlashCounterNoAnswer, ReadFailure::Port52, msg::SentFlashCounter,
                                         msg::ReceivedFlashCounter, Z, Z};
constexpr CommandProfile kScaleProfile{Result::ScannerScaleReleaseOnClosedLink, Result::ScannerScaleReleaseNoAnswer,
                                       true, Result::ScannerScaleReleaseNoAnswer, ReadFailure::Port52,
                                       msg::SentScannerScaleRelease, msg::ReceivedScannerScaleRelease, Z, Z};
constexpr CommandProfile kScannerOnlyProfile{Result::ScannerOnlyReleaseOnClosedLink, Result::ScannerOnlyReleaseNoAnswer,
                                             true, Result::ScannerOnlyReleaseNoAnswer, ReadFailure::Port52,
                                             msg::SentScannerOnlyRelease, msg::ReceivedScannerOnlyRelease, Z, Z};
// The serial number and class-model profiles map read failures to LinkNotOpened for any failure
// kind.
constexpr CommandProfile kSerialNumberProfile{Result::SerialNumberOnClosedLink, Result::SerialNumberNoAnswer, true,
                                              Result::LinkNotOpened, ReadFailure::Any, msg::SentIdentification,
                                              msg::ReceivedIdentification, Z, Z};
// The flash-size profile maps its read failures with the OS error kind.
constexpr CommandProfile kFlashSizeProfile{Result::FlashSizeOnClosedLink, Result::FlashSizeNoAnswer, true,
                                           Result::FlashSizeNoAnswer, ReadFailure::WithOsError, msg::SentFlashSize,
                                           msg::ReceivedFlashSize, Z, Z};
constexpr CommandProfile kClassModelProfile{Result::ClassModelOnClosedLink, Result::ClassModelNoAnswer, true,
                                            Result::LinkNotOpened, ReadFailure::Any, msg::SentClassModel,
                                            msg::ReceivedClassModel, Z, Z};

// All three rules use the wait-only tail.
constexpr StatusRule kCounterRules[] = {
    {"00", msg::FlashCounterRefused00, Result::FlashCounterRefused, Tail::WaitOnly, false},
    {"0F", msg::FlashCounterRefused0F, Result::FlashCounterRefused, Tail::WaitOnly, false},
    {nullptr, msg::UnexpectedFlashCounterReply, Result::UnexpectedReply, Tail::WaitOnly, false},
};

// Number of full part-id readings before a CRC failure is reported.
constexpr std::size_t kPartIdAttempts = 3;
// Five id bytes followed by their two CRC bytes, high byte first.
constexpr std::size_t kPartIdTextLength = 14;    // seven bytes as hex pairs
constexpr std::size_t kIdBytes = 5;
// The starting message length for buildMessage, and the size demanded when queryRecord has no
// parameter object.
constexpr std::uint16_t kConfigurationBody = 43;
// The serial number is always waited for this long, whatever the block says.
constexpr std::uint32_t kSerialNumberWaitMs = 3000;

// Release-one request bodies: ASCII digits the older scanners answer.
const std::vector<std::uint8_t> kScannerScaleBody{0x33, 0x33, 0x31, 0x30, 0x32, 0x30, 0x30};
// Six body bytes against the seven above; the write lengths 10 and 9 leave room for up to three
// framing bytes each.
const std::vector<std::uint8_t> kScannerOnlyBody{0x33, 0x31, 0x30, 0x32, 0x30, 0x30};

// Each request is the two lead-in bytes and the command byte.
std::vector<std::uint8_t> request(std::uint8_t command)
{
    return {kLeadIn0, kLeadInU, command};
}

// A reply buffer read as a zero-terminated text, never beyond its end.
std::string textOf(const std::uint8_t* bytes, std::size_t size)
{
    // If there is no zero byte, the whole buffer becomes the text.
    const std::uint8_t* end = std::find(bytes, bytes + size, 0);
    return std::string(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(end - bytes));
}

// The items of a configuration record, split at commas; empty items are skipped.
std::vector<std::string> recordItems(const std::string& record)
{
    std::vector<std::string> items;
    std::size_t start = 0;
    // The loop runs while start <= size so the text after the last comma is taken; "A,,B" gives
    // "A" and "B", and an empty record gives no items.
    while (start <= record.size()) {
        std::size_t comma = record.find(',', start);
        if (comma == std::string::npos)
            comma = record.size();
        if (comma > start)
            items.push_back(record.substr(start, comma - start));
        start = comma + 1;
    }
    return items;
}

} // namespace

// ---- Part number ---------------------------------------------------------------------------

std::uint16_t CSerialCommands::requestPartNumber(CParamObj* param)
{
    // Eleven characters are read; up to seven after the first '-' are kept as the number.
    static constexpr std::size_t kReply = 11;
    static constexpr std::size_t kNumber = 7;
    if (!linkOpen())
        return kPartNumberProfile.notOpen;
    if (param->data.size() < kReply)
        return refuseSmallBuffer("reply", param->data.size(), kReply);

    // One spare zero byte after each reading; textOf is bounded by kReply anyway.
    std::uint8_t first[kReply + 1] = {};
    std::uint8_t second[kReply + 1] = {};
    if (const std::uint16_t sent = sendRequest(kPartNumberProfile, request(CMD_REQUEST_PART_NUMBER)); sent != 0)
        return sent;
    if (const std::uint16_t read = readReply(kPartNumberProfile, first, kReply, param->waitTime); read != 0)
        return read;
    // The second reading only serves the comparison; a failure of its own shows up there.
    if (sendRequest(kPartNumberProfile, request(CMD_REQUEST_PART_NUMBER)) == 0)
        readReply(kPartNumberProfile, second, kReply, param->waitTime);

    // A failed second reading leaves second zero-filled, so it compares unequal unless the first
    // reading is also empty text.
    const std::string text = textOf(first, kReply);
    if (text != textOf(second, kReply))
        return recordDifferentReplies(first, kReply);

    // The first 11 bytes are cleared, so a reply without '-' still succeeds with an empty number.
    std::fill_n(param->data.begin(), kReply, 0);
    if (const std::size_t dash = text.find('-'); dash != std::string::npos) {
        // With the dash at index 3, characters 4 to 10 are copied.
        const std::string number = text.substr(dash + 1, kNumber);
        std::copy(number.begin(), number.end(), param->data.begin());
    }
    log(0, SEV_INFORMATION, msg::PartNumberReply(text.c_str()), LOG_SCREEN_AND_FILE);
    return Result::Success;
}

// ---- Part id and parseIds ------------------------------------------------------------------

std::uint16_t CSerialCommands::requestPartId(CParamObj* param)
{
    if (!linkOpen())
        return kPartIdProfile.notOpen;
    // Five id bytes plus one terminating zero.
    if (param->data.size() < kIdBytes + 1)
        return refuseSmallBuffer("reply", param->data.size(), kIdBytes + 1);

    // Attempts run from 1 to kPartIdAttempts, and each attempt may itself reopen the link once.
    for (std::size_t attempt = 1;; ++attempt) {
        std::uint8_t reply[kPartIdTextLength + 1] = {};
        if (const std::uint16_t sent = sendRequest(kPartIdProfile, request(CMD_REQUEST_PART_ID)); sent != 0)
            return sent;
        // The raw port result is kept so a PortFailure can be told apart from other read failures.
        int portResult = receive(kPartIdProfile, reply, kPartIdTextLength, param->waitTime);
        if (portResult == Result::PortFailure) {
            // No answer: the scanner has most likely left flash mode and is back on its
            // operating line settings, so ask once more there.
            inFlashMode_ = false;
            log(0, SEV_WARNING, msg::NoIdentificationReply, LOG_FILE_ONLY);
            port_.closeConn();
            // modeWaitTime is in milliseconds and is spent with the port closed.
            platform::sleepMs(param->modeWaitTime);
            screen(msg::ReopeningWithOperatingSettings);
            if (!openWith(operatingParams_)) {
                log(0, SEV_ERROR, msg::LinkNotOpened, LOG_FILE_ONLY);
                return Result::LinkNotOpened;
            }
            if (const std::uint16_t sent = sendRequest(kPartIdProfile, request(CMD_REQUEST_PART_ID)); sent != 0)
                return sent;
            portResult = receive(kPartIdProfile, reply, kPartIdTextLength, param->waitTime);
        }
        // A failure after the reopen, or any other failure kind, ends the call without further
        // attempts.
        if (portResult != 0)
            return mapReadFailure(kPartIdProfile, portResult);

        std::uint8_t ids[kPartIdTextLength / 2] = {};
        // Seven bytes are decoded from the fourteen characters; hex is false if any pair is not
        // hexadecimal.
        const bool hex = decodeHex(reply, sizeof ids, ids);
        const std::uint16_t crc = utility_->computeCrc16(0, ids, kIdBytes);
        // The CRC over the five id bytes must equal bytes 5 and 6 taken high byte first.
        const bool valid = hex && crc == static_cast<std::uint16_t>(ids[5] << 8 | ids[6]);
        // On the last attempt the ids are stored even when invalid, so param->data holds the last
        // reading alongside PartIdCrcFailed.
        if (valid || attempt == kPartIdAttempts) {
            std::copy(ids, ids + kIdBytes, param->data.begin());
            param->data[kIdBytes] = 0;
        }
        if (valid) {
            log(0, SEV_INFORMATION, msg::IdentificationReceived, LOG_FILE_ONLY);
            return Result::Success;
        }
        log(0, SEV_WARNING, msg::IdentificationCrcFailed, LOG_FILE_ONLY);
        if (attempt == kPartIdAttempts) {
            log(0, SEV_ERROR, msg::IdentificationCrcFailedThrice, LOG_FILE_ONLY);
            return Result::PartIdCrcFailed;
        }
        log(0, SEV_INFORMATION, msg::AskingIdentificationAgain, LOG_FILE_ONLY);
    }
}

std::uint16_t CSerialCommands::parseIds(const std::uint8_t* ids)
{
    // Pairs a config setter with the message that logs the same byte.
    struct IdField {
        void (CConfigParam::*set)(const char*);
        Msg<const char*> message;
    };
    // The order follows the byte order: byte 0 is the flash map, byte 1 the EEPROM map, and so on.
    static constexpr IdField kFields[kIdBytes] = {
        {&CConfigParam::setFlashMap, msg::FlashMap},
        {&CConfigParam::setEepromMap, msg::EepromMap},
        {&CConfigParam::setFlashVersion, msg::FlashVersion},
        {&CConfigParam::setEepromVersion, msg::EepromVersion},
        {&CConfigParam::setReservedNumber, msg::ReservedNumber},
    };
    // Nothing to record into, or nothing to record.
    if (ids == nullptr || config_ == nullptr)
        return Result::OutOfMemory;
    for (std::size_t i = 0; i < kIdBytes; ++i) {
        // Two uppercase hex digits, so 0x0A becomes "0A".
        const std::string digits = formatText("%.2X", static_cast<unsigned>(ids[i]));
        (config_->*kFields[i].set)(digits.c_str());
        log(0, SEV_INFORMATION, kFields[i].message(digits.c_str()), LOG_SCREEN_AND_FILE);
    }
    // The high bit of byte 4 sets CRC32 support; 0x85 gives true, 0x05 false.
    config_->setSupportsCrc32((ids[4] & 0x80) != 0);
    // The ids are read back through the config getters after the setters have run.
    currentFlashId_ = config_->getFlashMap();
    currentEepromId_ = config_->getEepromMap();
    // The larger flash maps address their sections with five-digit offsets.
    if (currentFlashId_ == "01" || currentFlashId_ == "02" || currentFlashId_ == "03")
        utility_->setIntel(true);
    // The five-digit offset form is only ever switched on here; other maps keep the previous
    // setting.
    return Result::Success;
}

// ---- Flash counter -------------------------------------------------------------------------

std::uint16_t CSerialCommands::incrementFlashCounter(CParamObj* param)
{
    // A refusal or unknown reply each yields its own result; nothing else is read.
    return statusExchange(kCounterProfile, request(CMD_INCREMENT_FLASH_COUNTER), param, kCounterRules,
                          std::size(kCounterRules))
        .result;
}

// ---- Configuration record and the query operations -----------------------------------------

std::uint16_t CSerialCommands::requestConfiguration(CParamObj* param)
{
    if (!linkOpen())
        return Result::ConfigurationOnClosedLink;
    // The first request is built in the default form; its length starts at kConfigurationBody and
    // is read back after buildMessage.
    std::uint8_t first[7] = {};
    std::uint16_t firstLength = kConfigurationBody;
    buildMessage(MESSAGE_FIRST, first, firstLength);
    // Some scanners are set up for the other block-check setting: the retry sends that.
    std::uint8_t retry[7] = {};
    std::uint16_t retryLength = kConfigurationBody;
    // The retry uses the opposite block-check choice to the current setting.
    buildMessage(config_->getCurrentComParam()->useBcc() ? MESSAGE_RETRY_WITH_BCC : MESSAGE_RETRY_NO_BCC, retry,
                 retryLength);
    // The reply buffer must fit the longer of the two requests.
    const std::size_t longest = std::max(firstLength, retryLength);
    if (param->data.size() < longest)
        return refuseSmallBuffer("reply", param->data.size(), longest);

    // Any failure of the first exchange leads to the retry, whose result is returned as is.
    if (sendReceive(param, first, firstLength) == 0)
        return Result::Success;
    return sendReceive(param, retry, retryLength);
}

std::uint16_t CSerialCommands::queryRecord(CParamObj* param, char* text, std::size_t textSize, RecordItem item)
{
    // Without room for at least the terminating zero nothing can be written.
    if (text == nullptr || textSize == 0)
        return refuseSmallBuffer("query text", 0, 1);
    if (param == nullptr)
        return refuseSmallBuffer("reply", 0, kConfigurationBody);
    // The record is fetched into param->data on every query; nothing is cached between calls.
    const std::uint16_t result = invokeCmd(REQUEST_CONFIGURATION, param);
    if (result != Result::Success)
        return result;

    const std::string record = textOf(param->data.data(), param->data.size());
    const std::vector<std::string> items = recordItems(record);
    // Item 0 is skipped; the model is item 1 unless that is too short to be one.
    const std::size_t m = items.size() > 1 && items[1].size() < 4 ? 2 : 1;
    const std::size_t needed = item == RecordItem::Model ? m + 1 : item == RecordItem::SerialNumber ? m + 2 : m + 3;
    // needed is an index, so the record must have more than needed items; otherwise the raw record
    // is kept as the error reply.
    if (items.size() <= needed) {
        config_->setErrorReply(printableReply(param->data.data(), record.size()).c_str());
        log(0, SEV_ERROR, formatText("The configuration record has too few items: %s\n", config_->getErrorReply()),
            LOG_FILE_ONLY);
        return Result::UnexpectedReply;
    }
    const std::string value = item == RecordItem::Model ? items[m] + "-" + items[m + 1] : items[needed];
    // The value is cut to fit; with textSize 5, "1234-5678" becomes "1234".
    const std::size_t n = std::min(value.size(), textSize - 1);
    std::memcpy(text, value.data(), n);
    text[n] = '\0';
    return Result::Success;
}

std::uint16_t CSerialCommands::queryScannerModel(CParamObj* param, char* text, std::size_t textSize)
{
    return queryRecord(param, text, textSize, RecordItem::Model);
}

std::uint16_t CSerialCommands::querySerialNumber(CParamObj* param, char* text, std::size_t textSize)
{
    return queryRecord(param, text, textSize, RecordItem::SerialNumber);
}

std::uint16_t CSerialCommands::queryFirmwareVersion(CParamObj* param, char* text, std::size_t textSize)
{
    return queryRecord(param, text, textSize, RecordItem::FirmwareVersion);
}

// ---- Release-one requests ------------------------------------------------------------------

std::uint16_t CSerialCommands::releaseOne(CParamObj* param, const std::vector<std::uint8_t>& body,
                                          std::size_t writeLength, std::size_t replyBodyLength,
                                          const CommandProfile& profile, Msg<> success)
{
    if (!linkOpen())
        return profile.notOpen;
    const CCurrentComParam* com = config_->getCurrentComParam();
    // A prefix or terminator of zero means that byte is left out of the frame.
    const auto prefix = static_cast<std::uint8_t>(com->getPrefixByte());
    const auto terminator = static_cast<std::uint8_t>(com->getTerminatorByte());

    // The frame, then zero bytes up to the fixed request length (which always has room for
    // prefix, body, terminator and check character).
    std::vector<std::uint8_t> frame(writeLength, 0);
    std::size_t n = 0;
    if (prefix != 0)
        frame[n++] = prefix;
    for (const std::uint8_t b : body)
        frame[n++] = b;
    if (terminator != 0)
        frame[n++] = terminator;
    // The check byte is the XOR of the prefix, body and terminator bytes written so far.
    if (com->useBcc()) {
        std::uint8_t bcc = 0;
        for (std::size_t i = 0; i < n; ++i)
            bcc ^= frame[i];
        frame[n++] = bcc;
    }
    // Framing counts the prefix, terminator and check bytes actually used, from 0 to 3.
    const std::size_t framing = n - body.size();

    // The reply carries the same framing as the request; with all three bytes in use the
    // scanner-scale reply is 60 + 3 = 63 bytes.
    const std::size_t replyLength = replyBodyLength + framing;
    if (param->data.size() < replyLength)
        return refuseSmallBuffer("reply", param->data.size(), replyLength);
    // The whole fixed-length frame is sent, zero padding included.
    if (const std::uint16_t sent = sendRequest(profile, frame); sent != 0)
        return sent;
    // The reply is read straight into param->data.
    if (const std::uint16_t read = readReply(profile, param->data.data(), replyLength, param->waitTime); read != 0)
        return read;
    log(0, SEV_INFORMATION, success, LOG_SCREEN_AND_FILE);
    return Result::Success;
}

std::uint16_t CSerialCommands::releaseOneScannerScale(CParamObj* param)
{
    // Ten bytes: seven of body and up to three of framing; a 60-byte reply body.
    return releaseOne(param, kScannerScaleBody, 10, 60, kScaleProfile, msg::ScannerScaleReleaseAnswered);
}

std::uint16_t CSerialCommands::releaseOneScannerOnly(CParamObj* param)
{
    // Nine bytes: six of body and up to three of framing; a 59-byte reply body.
    return releaseOne(param, kScannerOnlyBody, 9, 59, kScannerOnlyProfile, msg::ScannerOnlyReleaseAnswered);
}

// ---- Serial number, flash size, class and model --------------------------------------------

std::uint16_t CSerialCommands::readTwiceAndCompare(CParamObj* param, const CommandProfile& profile,
                                                   std::uint8_t command, std::size_t replyLength,
                                                   std::uint32_t waitMs, std::size_t splitAt)
{
    // The formatted reading, its "-" and its terminating zero.
    const std::size_t dataBytes = replyLength + 2;
    // replyLength must be at least splitAt, or the formatting below reads out of range.
    if (!linkOpen())
        return profile.notOpen;
    if (param->data.size() < dataBytes)
        return refuseSmallBuffer("reply", param->data.size(), dataBytes);

    // For a 10-character reading c0 to c9 split at 2, the text is c0 c1 '-' c2 to c9, 11
    // characters, leaving the zero in the twelfth byte.
    const auto formatted = [&](const std::vector<std::uint8_t>& reply) {
        std::string text(reinterpret_cast<const char*>(reply.data()), splitAt);
        text += '-';
        text.append(reinterpret_cast<const char*>(reply.data()) + splitAt, replyLength - splitAt);
        return text;
    };
    std::vector<std::uint8_t> first(replyLength);
    std::vector<std::uint8_t> second(replyLength);
    if (const std::uint16_t sent = sendRequest(profile, request(command)); sent != 0)
        return sent;
    const int portResult = receive(profile, first.data(), replyLength, waitMs);
    // The bytes are cleared before the failure check, so a failed read leaves param->data zeroed.
    std::fill_n(param->data.begin(), dataBytes, 0);
    if (portResult != 0)
        return mapReadFailure(profile, portResult);
    const std::string firstText = formatted(first);
    // The first reading is stored before the second is taken, so after a mismatch param->data
    // still holds it.
    std::copy(firstText.begin(), firstText.end(), param->data.begin());

    // The second reading only serves the comparison; a failure of its own shows up there.
    if (sendRequest(profile, request(command)) == 0)
        receive(profile, second.data(), replyLength, waitMs);
    // strcmp stops at the first zero byte, so a reading with a zero inside is compared only up to
    // it.
    if (std::strcmp(firstText.c_str(), formatted(second).c_str()) != 0)
        return recordDifferentReplies(first.data(), replyLength);
    return Result::Success;
}

// config_ may be null here; the first reading is still logged and the result is the same.
std::uint16_t CSerialCommands::recordDifferentReplies(const std::uint8_t* first, std::size_t length)
{
    const std::string shown = printableReply(first, length);
    if (config_ != nullptr)
        config_->setErrorReply(shown.c_str());
    log(0, SEV_ERROR, formatText("Two readings differ; the first was \"%s\".\n", shown.c_str()), LOG_FILE_ONLY);
    return Result::InconsistentIdentification;
}

std::uint16_t CSerialCommands::requestSerialNumber(CParamObj* param)
{
    // Ten characters, a fixed 3000 ms wait, split after two, as in "c0c1-c2…c9".
    return readTwiceAndCompare(param, kSerialNumberProfile, CMD_REQUEST_SERIAL_NUMBER, 10, kSerialNumberWaitMs, 2);
}

std::uint16_t CSerialCommands::requestClassModel(CParamObj* param)
{
    // Eight characters with the caller's wait, split after four.
    return readTwiceAndCompare(param, kClassModelProfile, CMD_REQUEST_CLASS_MODEL, 8, param->waitTime, 4);
}

std::uint16_t CSerialCommands::requestFlashSize(CParamObj* param)
{
    // Twelve characters; only the last two are kept.
    static constexpr std::size_t kReply = 12;
    if (!linkOpen())
        return kFlashSizeProfile.notOpen;
    if (param->data.size() < kReply)
        return refuseSmallBuffer("reply", param->data.size(), kReply);
    if (const std::uint16_t sent = sendRequest(kFlashSizeProfile, request(CMD_REQUEST_FLASH_SIZE)); sent != 0)
        return sent;
    std::uint8_t reply[kReply + 1] = {};
    const int portResult = receive(kFlashSizeProfile, reply, kReply, param->waitTime);
    // Cleared before the failure check, so a failed read leaves the first 12 bytes zero.
    std::fill_n(param->data.begin(), kReply, 0);
    if (portResult != 0)
        return mapReadFailure(kFlashSizeProfile, portResult);
    // The size code is the reply's last two characters.
    param->data[0] = reply[kReply - 2];
    param->data[1] = reply[kReply - 1];
    // The whole reply is logged, although only two characters are kept.
    log(0, SEV_INFORMATION, msg::FlashSizeReply(textOf(reply, kReply).c_str()), LOG_SCREEN_AND_FILE);
    return Result::Success;
}

// ---- Flash-mode probe ----------------------------------------------------------------------

std::uint16_t CSerialCommands::CheckFlashStatus()
{
    // Only the flash loader accepts a section selection, so an accepted selection of
    // section 4 says the scanner is in flash mode, and changes nothing.
    CParamObj probe;
    // The probe uses fixed 3000 ms waits, whatever the caller's settings.
    probe.waitTime = 3000;
    probe.modeWaitTime = 3000;
    // Three bytes of reply space for the selection exchange.
    probe.data.assign(3, 0);
    probe.section = 4;
    if (!linkOpen())
        return Result::LinkNotOpened;
    // The selection's result is passed back unchanged, so any refusal or failure reaches the
    // caller as it is.
    return invokeCmd(SELECT_FLASH_SECTION, &probe);
}
