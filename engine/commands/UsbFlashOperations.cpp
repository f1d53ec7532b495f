// The USB flash operations: the switch into flash mode with its re-open, section select,
// the polled long operations (CRC-16, CRC-32, erase, update), offsets, download in report-
// sized messages, upload in 59-byte blocks, reset and the flash counter. Each judges its
// reply by its own table (status prefix -> message -> result code).
#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/Result.h"
#include "engine/commands/UsbCommands.h"
#include "engine/config/ConfigParam.h"
#include "engine/config/ParamObj.h"
#include "engine/util/MessageFormat.h"
#include "engine/util/ScanUtility.h"
#include "platform/clock.h"

using namespace usbwire;

namespace {

// not open, send failed, read failed (52), traces
constexpr CommandProfile kSwitchProfile{Result::SwitchRefused, Result::SwitchRefused, Result::SwitchNoAnswer,
                                        msg::SentSwitch, msg::ReceivedSwitch};
// The not-open code also answers a section number that is refused before anything is sent.
constexpr CommandProfile kSelectProfile{Result::SelectSectionRefused, Result::SelectSectionNoAnswer,
                                        Result::SelectSectionNoAnswer, msg::SentSelectSection,
                                        msg::ReceivedSelectSection};
constexpr CommandProfile kCrc16Profile{Result::Crc16Refused, Result::Crc16NoAnswer, Result::Crc16NoAnswer,
                                       msg::SentCrc16, msg::ReceivedCrc16};
constexpr CommandProfile kEraseProfile{Result::EraseRefused, Result::EraseNoAnswer, Result::EraseNoAnswer,
                                       msg::SentErase, msg::ReceivedErase};
// The not-open code also answers an offset that is refused before anything is sent.
constexpr CommandProfile kOffsetProfile{Result::OffsetRefused, Result::OffsetNoAnswer, Result::OffsetNoAnswer,
                                        msg::SentOffset, msg::ReceivedOffset};
constexpr CommandProfile kDownloadProfile{Result::DownloadRefused, Result::DownloadNoAnswer, Result::DownloadNoAnswer,
                                          msg::SentDownload, msg::ReceivedDownload};
constexpr CommandProfile kUpdateProfile{Result::UpdateDeviceRefused, Result::UpdateDeviceNoAnswer,
                                        Result::UpdateDeviceNoAnswer, msg::SentUpdateDevice, msg::ReceivedUpdateDevice};
// Upload's not-open code is its own closed-link result, distinct from its no-answer code.
constexpr CommandProfile kUploadProfile{Result::UploadOnClosedLink, Result::UploadNoAnswer, Result::UploadNoAnswer,
                                        msg::SentUpload, msg::ReceivedUpload};
constexpr CommandProfile kResetProfile{Result::ResetRefused, Result::ResetNoAnswer, Result::ResetNoAnswer,
                                       msg::SentReset, msg::ReceivedReset};
constexpr CommandProfile kCrc32Profile{Result::Crc32Refused, Result::Crc32NoAnswer, Result::Crc32NoAnswer,
                                       msg::SentCrc32, msg::ReceivedCrc32};
constexpr CommandProfile kCounterProfile{Result::FlashCounterRefused, Result::FlashCounterNoAnswer,
                                         Result::FlashCounterNoAnswer, msg::SentFlashCounter,
                                         msg::ReceivedFlashCounter};

// FLASHRETRY when no flash section is known yet (the validated default).
constexpr int kDefaultFlashRetry = 10;

constexpr auto Accept = Outcome::Accept;
constexpr auto Refuse = Outcome::Refuse;
constexpr auto Unexpected = Outcome::Unexpected;
// The refusal line shared by select, offset, download, upload and reset; the flash counter has its
// own line with result 63.
constexpr ReplyRule kRefused{&kRefusal, Refuse, msg::UsbRequestRefused, Result::RequestRefused};

// prefix, outcome, message, result
// Outside flash mode "not ready" is the expected answer of the flash-mode probe and has no
// message: the first line. In flash mode the judgement starts after it.
constexpr ReplyRule kSelectRules[] = {
    {&kNotReady, Outcome::Quiet, {}, Result::SelectSectionRefused},
    {&kAcknowledge, Accept},
    kRefused,
    {&kNotReady, Refuse, msg::UsbNotReadyToSelect, 35},
    {nullptr, Unexpected, msg::UsbUnexpectedSelectReply, Result::UnexpectedReply},
};
// Offset and download differ from select's flash-mode lines only in their not-ready results, 38
// and 39, and their messages.
constexpr ReplyRule kOffsetRules[] = {
    {&kAcknowledge, Accept},
    kRefused,
    {&kNotReady, Refuse, msg::UsbNotReadyForOffset, 38},
    {nullptr, Unexpected, msg::UsbUnexpectedOffsetReply, Result::UnexpectedReply},
};
constexpr ReplyRule kDownloadRules[] = {
    {&kAcknowledge, Accept},
    kRefused,
    {&kNotReady, Refuse, msg::UsbNotReadyForData, 39},
    {nullptr, Unexpected, msg::UsbUnexpectedDownloadReply, Result::UnexpectedReply},
};
// Upload accepts only a data reply; with no not-ready line here, a not-ready answer falls to the
// catch-all.
constexpr ReplyRule kUploadRules[] = {
    {&kDataReply, Accept},
    kRefused,
    {nullptr, Unexpected, msg::UsbUnexpectedUploadReply, Result::UnexpectedReply},
};
constexpr ReplyRule kResetRules[] = {
    {&kAcknowledge, Accept},
    kRefused,
    {nullptr, Unexpected, msg::UsbUnexpectedResetReply, Result::UnexpectedReply},
};
// Same message as the shared refusal line, but the result is 63 instead of RequestRefused.
constexpr ReplyRule kCounterRules[] = {
    {&kAcknowledge, Accept},
    {&kRefusal, Refuse, msg::UsbRequestRefused, 63},
    {nullptr, Unexpected, msg::UsbUnexpectedReply, Result::UnexpectedReply},
};

// The CRC tables accept only complete, so a reply still in progress after the poll cap lands on
// the unexpected line.
constexpr ReplyRule kCrc16Rules[] = {
    {&kComplete, Accept},
    {nullptr, Unexpected, msg::UsbUnexpectedCrc16Reply, Result::UnexpectedReply},
};
constexpr ReplyRule kCrc32Rules[] = {
    {&kComplete, Accept},
    {nullptr, Unexpected, msg::UsbUnexpectedCrc32Reply, Result::UnexpectedReply},
};
// A failed erase ends with 37; update's failure line below ends with 40.
constexpr ReplyRule kEraseRules[] = {
    {&kComplete, Accept},
    {&kFailed, Refuse, msg::UsbEraseFailed, 37},
    {nullptr, Unexpected, msg::UsbUnexpectedEraseReply, Result::UnexpectedReply},
};
constexpr ReplyRule kUpdateRules[] = {
    {&kComplete, Accept},
    {&kFailed, Refuse, msg::UsbCommitFailed, 40},
    {nullptr, Unexpected, msg::UsbUnexpectedUpdateDeviceReply, Result::UnexpectedReply},
};

// command, port failures and traces, pause between polls, judgement
constexpr LongOperation kCrc16{CMD_GET_CRC16, kCrc16Profile, &CFlashParam::getCrcWaitTime, kCrc16Rules};
// CRC-32 shares the CRC pause of CRC-16; erase and update have their own pauses.
constexpr LongOperation kCrc32{CMD_GET_CRC32, kCrc32Profile, &CFlashParam::getCrcWaitTime, kCrc32Rules};
constexpr LongOperation kErase{CMD_ERASE_SECTION, kEraseProfile, &CFlashParam::getEraseWaitTime, kEraseRules};
constexpr LongOperation kUpdate{CMD_UPDATE_DEVICE, kUpdateProfile, &CFlashParam::getUpdateWaitTime, kUpdateRules};

} // namespace

// ---- Switch into flash mode ----------------------------------------------------------------

std::uint16_t CUsbCommands::switchToFlashMode(CParamObj* param)
{
    const CFlashParam* flash = currentFlashParam();
    // FLASHRETRY bounds only failed sends; the default of 10 applies until a flash section is
    // known.
    const int retries = flash != nullptr ? flash->getFlashRetry() : kDefaultFlashRetry;
    // The switch is a bare three-byte control request, with no room for data.
    const std::vector<std::uint8_t> request = controlRequest(CMD_SWITCH_TO_FLASH_MODE, 3);
    int uncounted = 0;
    do {
        Reply reply{};
        if (const std::uint16_t sent = sendRequest(kSwitchProfile, request); sent != 0) {
            // Not-open and send-failed are the same code here, so the link state tells them apart.
            // On a closed link the switch ends at once; on an open one the failure is counted and
            // retried.
            if (sent == kSwitchProfile.notOpen && !linkOpen())
                return sent;
            // Only a failed send counts against FLASHRETRY.
            ++flashModeRetryCount_;
            // A continue in a do-while goes straight to the FLASHRETRY test, so a failed send
            // never adds to the uncounted attempts.
            continue;
        }
        // A read failure ends the switch; a port failure becomes SwitchNoAnswer through the
        // profile.
        if (const std::uint16_t read = readReply(kSwitchProfile, reply.data(), param->waitTime); read != 0)
            return read;
        if (starts(reply.data(), kRefusal))
            return failureTail(param, msg::UsbRequestRefused, Result::RequestRefused);
        if (starts(reply.data(), kInProgress)) {
            // The scanner leaves the bus to come back with its flash loader: follow it.
            log(0, SEV_INFORMATION, msg::ScannerRestartsLink, LOG_FILE_ONLY);
            // Wait, close, wait and re-open, each wait modeWaitTime; the next pass then sends the
            // switch again on the new connection.
            platform::sleepMs(param->modeWaitTime);
            portHandler_->closeConn();
            platform::sleepMs(param->modeWaitTime);
            if (const std::uint16_t reopened = reOpen(); reopened != 0)
                return reopened == Result::PortFailure ? std::uint16_t{Result::SwitchNoAnswer} : reopened;
        } else if (starts(reply.data(), kComplete)) {
            log(0, SEV_INFORMATION, msg::InFlashMode, LOG_FILE_ONLY);
            // The only place the flag is set; reset clears it, and selectFlashSection reads it to
            // choose its rules.
            inFlashMode_ = true;
            log(0, SEV_INFORMATION, msg::InFlashModeWithBlockSize(static_cast<unsigned>(maxDataSize_)), LOG_FILE_ONLY);
            logSame(0, "\n");
            return Result::Success;
        }
        // A re-open or an answer the switch does not know: not counted, but not endless.
        if (++uncounted >= kMaxUncountedSwitchAttempts) {
            log(0, SEV_ERROR,
                formatText("The scanner did not enter flash mode after %d attempts.\n", kMaxUncountedSwitchAttempts),
                LOG_FILE_ONLY);
            return Result::SwitchRefused;
        }
    } while (flashModeRetryCount_ < retries);
    return Result::SwitchRefused;
}

// ---- Section select and offsets ------------------------------------------------------------

std::uint16_t CUsbCommands::selectFlashSection(CParamObj* param)
{
    // Sections above kSectionLimit are refused before sending, with the profile's not-open code.
    if (param->section > kSectionLimit) {
        // Cut to its low byte it would select another section.
        log(0, SEV_ERROR, msg::SectionNumberTooLarge(param->section, kSectionLimit), LOG_SCREEN_AND_FILE);
        return kSelectProfile.notOpen;
    }
    std::vector<std::uint8_t> request = controlRequest(CMD_SELECT_FLASH_SECTION, longRequestLength());
    // At least four bytes, so the section byte has a place even when D is 0.
    request.resize(std::max<std::size_t>(request.size(), 4));
    request[3] = static_cast<std::uint8_t>(param->section & 0xFF);
    Reply reply{};
    // In flash mode the first line is skipped, so not-ready is refused with 35 and its message.
    // Outside flash mode, not-ready returns SelectSectionRefused with no message.
    const ReplyRules rules = inFlashMode_ ? ReplyRules(kSelectRules).subspan(1) : ReplyRules(kSelectRules);
    return requestJudged(kSelectProfile, request, param, rules, reply.data());
}

std::uint16_t CUsbCommands::selectFlashSectionOffset(CParamObj* param)
{
    // The extended form is chosen by the utility's getIntel; with no utility bound the short form
    // is used.
    const bool extended = utility_ != nullptr && utility_->getIntel();
    const std::uint32_t offset = param->offset;
    // An offset the form cannot carry would put the data somewhere else. Refused with the
    // offset's own result; the scanner was not asked, so it is not a missing answer.
    if (extended && offset % kExtendedOffsetBlock != 0) {
        log(0, SEV_ERROR, msg::OffsetNotWholeBlocks(offset, kExtendedOffsetBlock), LOG_SCREEN_AND_FILE);
        return kOffsetProfile.notOpen;
    }
    if (!extended && offset > kShortOffsetLimit) {
        log(0, SEV_ERROR, msg::OffsetTooLarge(offset, kShortOffsetLimit), LOG_SCREEN_AND_FILE);
        return kOffsetProfile.notOpen;
    }
    std::vector<std::uint8_t> request =
        controlRequest(extended ? CMD_SELECT_EXTENDED_OFFSET : CMD_SELECT_OFFSET, longRequestLength());
    // Eight bytes hold the header, up to three offset bytes and two length bytes, even when D is
    // small.
    request.resize(std::max<std::size_t>(request.size(), 8));
    std::size_t at = 3;
    if (extended) {
        // The extended order is bits 16-23, then 8-15, then 24-31, and the low byte is not sent:
        // offset 0x01020300 goes as 02 03 01.
        request[at++] = static_cast<std::uint8_t>(offset >> 16);
        request[at++] = static_cast<std::uint8_t>(offset >> 8);
        request[at++] = static_cast<std::uint8_t>(offset >> 24);
    } else {
        // The short form sends the low byte first: offset 0x1234 goes as 34 12.
        request[at++] = static_cast<std::uint8_t>(offset);
        request[at++] = static_cast<std::uint8_t>(offset >> 8);
    }
    // The length follows high byte first, only its low 16 bits: 0x0140 goes as 01 40.
    request[at++] = static_cast<std::uint8_t>(param->length >> 8);
    request[at++] = static_cast<std::uint8_t>(param->length);
    Reply reply{};
    return requestJudged(kOffsetProfile, request, param, kOffsetRules, reply.data());
}

// ---- Polled long operations ----------------------------------------------------------------

std::uint16_t CUsbCommands::getCrc16(CParamObj* param)
{
    Reply reply{};
    if (const std::uint16_t r = runLongOperation(kCrc16, param, reply.data()); r != Result::Success)
        return r;
    // The CRC sits after the status prefix in bytes 5 and 6, high byte first: AB CD gives 0xABCD.
    param->crc16 = static_cast<std::uint16_t>(reply[5] << 8 | reply[6]);
    return Result::Success;
}

std::uint16_t CUsbCommands::getCrc32(CParamObj* param)
{
    Reply reply{};
    if (const std::uint16_t r = runLongOperation(kCrc32, param, reply.data()); r != Result::Success)
        return r;
    // Bytes 5 to 8, most significant first: 12 34 56 78 gives 0x12345678.
    param->crc32 = static_cast<std::uint32_t>(reply[5]) << 24 | static_cast<std::uint32_t>(reply[6]) << 16 |
                   static_cast<std::uint32_t>(reply[7]) << 8 | reply[8];
    return Result::Success;
}

std::uint16_t CUsbCommands::eraseSection(CParamObj* param)
{
    Reply reply{};
    return runLongOperation(kErase, param, reply.data());
}

std::uint16_t CUsbCommands::updateDevice(CParamObj* param)
{
    Reply reply{};
    return runLongOperation(kUpdate, param, reply.data());
}

// ---- Download and upload -------------------------------------------------------------------

std::uint16_t CUsbCommands::downloadToSectionOffset(CParamObj* param)
{
    const std::size_t d = maxDataSize_;
    const std::size_t length = param->length;
    // With D of 0 no message could carry image bytes, and the message count below would divide by
    // zero, so nothing is sent.
    if (d == 0) {
        log(0, SEV_ERROR, "No data size is known for the link; nothing was sent.\n", LOG_FILE_ONLY);
        return Result::DownloadNoAnswer;
    }
    // The bytes from offset to offset + length must lie inside extra; otherwise the download is
    // refused before sending.
    if (param->extra.size() < static_cast<std::size_t>(param->offset) + length)
        return refuseSmallBuffer("image", param->extra.size(), static_cast<std::size_t>(param->offset) + length);

    const std::uint8_t* image = param->extra.data() + param->offset;
    // Whole messages while more than one is needed, then the rest zero filled to D; a
    // transfer of up to D bytes is one message.
    const std::size_t messages = length > d ? length / d + (length % d != 0 ? 1 : 0) : 1;
    for (std::size_t m = 0; m < messages; ++m) {
        const std::size_t from = m * d;
        // The min(length, from) keeps the subtraction from wrapping; the last message carries the
        // remainder and the rest stays zero.
        const std::size_t count = std::min(d, length - std::min(length, from));
        // Data messages are D + 2 bytes, the lead and data bytes then D image bytes, one shorter
        // than the D + 3 of control requests.
        std::vector<std::uint8_t> request(d + 2, 0);
        request[0] = kLead;
        request[1] = kData;
        std::memcpy(request.data() + 2, image + from, count);

        // Checked before each message, so a link that closes partway ends the download with the
        // not-open code.
        if (!linkOpen())
            return kDownloadProfile.notOpen;
        const int sent =
            portHandler_->sendMsg(request.data(), static_cast<unsigned>(request.size()), sendWait_, &osError_);
        // Level 1 shows the two header bytes and the size; level 2 adds the D image bytes.
        if (traced(1)) {
            log(1, SEV_INFORMATION, kDownloadProfile.sentTrace("-"), LOG_FILE_ONLY);
            logSame(1, hexBytes(request.data(), 2, "%.2X "));
            if (traced(2))
                logSame(2, hexBytes(request.data() + 2, d, "%.2X "));
            logSame(1, formatText(" (%d bytes) \n", static_cast<int>(request.size())));
        }
        // The trace comes before this check, so a failed message is still logged.
        if (sent != 0) {
            logSendError();
            return kDownloadProfile.sendFailed;
        }
        Reply reply{};
        if (const std::uint16_t read = readReply(kDownloadProfile, reply.data(), param->waitTime); read != 0)
            return read;
        // Each message is judged before the next is sent; the first one not accepted ends the
        // download and the rest stay unsent.
        if (const std::uint16_t judged = judgeReply(reply.data(), param, kDownloadRules); judged != Result::Success)
            return judged;
    }
    return Result::Success;
}

std::uint16_t CUsbCommands::uploadFromSectionOffset(CParamObj* param)
{
    const std::size_t length = param->length;
    // data must already hold the whole length asked for, because it is never grown.
    if (param->data.size() < length)
        return refuseSmallBuffer("reply", param->data.size(), length);
    // Nothing to read: no request either, or its reply would be taken for the next one's.
    if (length == 0)
        return Result::Success;
    // One request asks for the whole upload, and the scanner answers with as many reply blocks as
    // needed.
    if (const std::uint16_t sent = sendRequest(kUploadProfile, controlRequest(CMD_UPLOAD, longRequestLength()));
        sent != 0)
        return sent;

    // Rounded up: with 59-byte blocks, a length of 120 needs 3 blocks of 59, 59 and 2 bytes.
    const std::size_t count = (length + kUploadBlock - 1) / kUploadBlock;
    // All replies are kept so their traces can be written after the reading.
    std::vector<Reply> replies(count);
    for (std::size_t i = 0; i < count; ++i) {
        Reply& reply = replies[i];
        // Read directly rather than through readReply, so no trace is written between blocks.
        const int read = portHandler_->getReply(reply.data(), static_cast<int>(kReplyLength), param->waitTime,
                                                &osError_);
        if (read != 0) {
            logReplyError();
            // The same mapping as readReply: only a port failure becomes the upload's read-failed
            // code.
            return read == Result::PortFailure ? kUploadProfile.readFailed : static_cast<std::uint16_t>(read);
        }
        // A block that is not a data reply ends the upload; blocks already copied stay in data.
        if (const std::uint16_t judged = judgeReply(reply.data(), param, kUploadRules); judged != Result::Success)
            return judged;
        // A block that says more follows carries a whole 59 bytes, the last one the rest;
        // neither may reach past the length asked for.
        const std::size_t at = i * kUploadBlock;
        const std::size_t take = std::min(kUploadBlock, length - at);
        // take is at most the remainder, so the copy stops at length: the third block of a
        // 120-byte upload gives 2 bytes.
        std::copy_n(reply.begin() + kUploadDataAt, take, param->data.begin() + static_cast<long>(at));
    }
    // Traces are written only after every block was read and accepted, so an upload that fails
    // leaves none.
    for (const Reply& reply : replies) {
        if (!traced(1))
            break;
        log(1, SEV_INFORMATION, kUploadProfile.receivedTrace("-"), LOG_FILE_ONLY);
        if (traced(2))
            logSame(2, hexBytes(reply.data(), kReplyLength, "%.2X "));
        logSame(1, "\n");
    }
    return Result::Success;
}

// ---- Reset and the flash counter -----------------------------------------------------------

std::uint16_t CUsbCommands::reset(CParamObj* param)
{
    Reply reply{};
    if (const std::uint16_t r = requestJudged(kResetProfile, controlRequest(CMD_RESET, longRequestLength()), param,
                                              kResetRules, reply.data());
        r != Result::Success)
        return r;
    log(0, SEV_INFORMATION, msg::ScannerReset, LOG_FILE_ONLY);
    // Cleared only after the reset was accepted, so a refused reset leaves the flag set.
    inFlashMode_ = false;
    return Result::Success;
}

std::uint16_t CUsbCommands::incrementFlashCounter(CParamObj* param)
{
    Reply reply{};
    // Judged by the counter's table, whose refusal returns 63.
    return requestJudged(kCounterProfile, controlRequest(CMD_INCREMENT_FLASH_COUNTER, longRequestLength()), param,
                         kCounterRules, reply.data());
}
