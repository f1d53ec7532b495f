// The exchange that every USB command shares: dispatch by command value, one output report
// and one input report with their trace lines, the mapping of port failures to the
// command's own codes, the polling of long operations, the judgement of a reply by the
// command's table, and the failure tail.
#include <algorithm>
#include <new>

#include "engine/Result.h"
#include "engine/commands/UsbCommands.h"
#include "engine/config/ConfigParam.h"
#include "engine/config/ParamObj.h"
#include "engine/util/MessageFormat.h"
#include "engine/util/ScanUtility.h"
#include "platform/clock.h"

using namespace usbwire;

// In COMMANDS order; every value up to REQUEST_CLASS_MODEL has its handler here.
const CUsbCommands::Handler CUsbCommands::kCommandTable[] = {
    &CUsbCommands::switchToFlashMode,
    &CUsbCommands::requestPartNumber,
    &CUsbCommands::requestPartId,
    &CUsbCommands::selectFlashSection,
    &CUsbCommands::getCrc16,
    &CUsbCommands::eraseSection,
    &CUsbCommands::selectFlashSectionOffset,
    &CUsbCommands::downloadToSectionOffset,
    &CUsbCommands::updateDevice,
    &CUsbCommands::uploadFromSectionOffset,
    &CUsbCommands::reset,
    &CUsbCommands::getCrc32,
    &CUsbCommands::incrementFlashCounter,
    &CUsbCommands::requestConfiguration,
    &CUsbCommands::releaseOneNotOnUsb,
    &CUsbCommands::releaseOneNotOnUsb,
    &CUsbCommands::requestSerialNumber,
    &CUsbCommands::requestFlashSize,
    &CUsbCommands::requestClassModel,
};

// The command value is the index into kCommandTable, so it must lie between 0 and
// REQUEST_CLASS_MODEL. The handler's result is returned unchanged.
std::uint16_t CUsbCommands::dispatch(COMMANDS command, CParamObj* param)
{
    // The build fails when the table's length and the command count drift apart. The check cannot
    // catch two entries in the wrong order.
    static_assert(std::size(kCommandTable) == REQUEST_CLASS_MODEL + 1, "one handler per command value");
    // An upload makes its reply blocks after its request went out: when they cannot be had,
    // the scanner's answer is left unread on the port.
    return (this->*kCommandTable[command])(param);
}

// Two adjacent table entries point here, so both command values succeed without any report being
// sent or read.
std::uint16_t CUsbCommands::releaseOneNotOnUsb(CParamObj*)
{
    // The release-one identification belongs to the serial link; on USB it asks nothing.
    return Result::Success;
}

bool CUsbCommands::linkOpen() const
{
    // False before the port handler exists as well as after it closes, so every send path checks
    // this before touching portHandler_.
    return portHandler_ && portHandler_->isOpen();
}

std::vector<std::uint8_t> CUsbCommands::controlRequest(std::uint8_t command, std::size_t length) const
{
    // The floor of three makes sure the three header bytes exist: a length of 0 still yields 3
    // bytes, and with D of 61 a long request is 64 bytes, zero after the command number.
    std::vector<std::uint8_t> request(std::max<std::size_t>(length, 3), 0);
    request[0] = kLead;
    request[1] = kControl;
    request[2] = command;
    return request;
}

// ---- Send, read and their traces -----------------------------------------------------------

std::uint16_t CUsbCommands::sendRequest(const CommandProfile& profile, const std::vector<std::uint8_t>& request)
{
    if (!linkOpen())
        return profile.notOpen;
    // A zero return from the port handler means the report went out; osError_ keeps the system
    // error for logSendError.
    const int sent = portHandler_->sendMsg(request.data(), static_cast<unsigned>(request.size()), sendWait_, &osError_);
    // Traced whether or not the send worked, so a failed request still appears in the log before
    // its error.
    traceRequest(profile, request);
    if (sent == 0)
        return Result::Success;
    logSendError();
    return profile.sendFailed;
}

std::uint16_t CUsbCommands::readReply(const CommandProfile& profile, std::uint8_t* reply, std::uint32_t waitMs)
{
    // Zeroing first means a failed or short read leaves zeros instead of the previous reply, and
    // the trace and the judgement see those zeros.
    std::fill_n(reply, kReplyLength, 0);
    const int read = portHandler_->getReply(reply, static_cast<int>(kReplyLength), waitMs, &osError_);
    traceReply(profile, reply);
    if (read == 0)
        return Result::Success;
    logReplyError();
    // Only a port failure becomes the command's own read-failed code; any other nonzero port
    // result is passed through as it is.
    return read == Result::PortFailure ? profile.readFailed : static_cast<std::uint16_t>(read);
}

std::uint16_t CUsbCommands::exchange(const CommandProfile& profile, const std::vector<std::uint8_t>& request,
                                     std::uint8_t* reply, std::uint32_t waitMs)
{
    if (const std::uint16_t sent = sendRequest(profile, request); sent != 0)
        return sent;
    return readReply(profile, reply, waitMs);
}

void CUsbCommands::traceRequest(const CommandProfile& profile, const std::vector<std::uint8_t>& request)
{
    if (!traced(1))
        return;
    log(1, SEV_INFORMATION, profile.sentTrace("-"), LOG_FILE_ONLY);
    // The Ids form dumps every request byte. Other forms show only the lead, control and command
    // bytes, e.g. 3 of a 64-byte request.
    if (profile.form == TraceForm::Ids)
        logSame(1, hexBytes(request.data(), request.size(), " %02X") + "\n");
    else
        logSame(1, hexBytes(request.data(), std::min<std::size_t>(3, request.size()), "%.2X ") + "\n");
}

void CUsbCommands::traceReply(const CommandProfile& profile, const std::uint8_t* reply)
{
    if (!traced(1))
        return;
    log(1, SEV_INFORMATION, profile.receivedTrace("-"), LOG_FILE_ONLY);
    if (profile.form == TraceForm::Ids)
        logSame(1, hexBytes(reply, std::find(reply, reply + kReplyLength, 0) - reply, " %02X") + "\n");
    else
        logSame(1, hexBytes(reply, kReplyLength, "%.2X ") + "\n");
}

std::string CUsbCommands::hexBytes(const std::uint8_t* bytes, std::size_t count, const char* format)
{
    std::string out;
    out.reserve(count * 3);
    for (std::size_t i = 0; i < count; ++i)
        out += formatText(format, static_cast<unsigned>(bytes[i]));
    return out;
}

// ---- Long operations -----------------------------------------------------------------------

std::uint16_t CUsbCommands::pollLongOperation(const CommandProfile& profile, std::uint8_t command, CParamObj* param,
                                              std::uint16_t pauseMs, std::uint8_t* reply)
{
    const std::vector<std::uint8_t> request = controlRequest(command, longRequestLength());
    for (unsigned answers = 0;; ++answers) {
        // Each poll waits the parameter's waitTime; a send or read failure ends the polling with
        // that code.
        if (const std::uint16_t r = exchange(profile, request, reply, param->waitTime); r != Result::Success)
            return r;
        // Any reply other than in-progress ends the polling, and the caller's table decides
        // whether it is good.
        if (!starts(reply, kInProgress))
            return Result::Success;
        // answers counts the earlier in-progress replies, so the current one is number answers +
        // 1. With 1200 the loop stops on the 1200th, after 1199 pauses.
        if (answers + 1 >= kMaxInProgressAnswers) {
            log(0, SEV_ERROR,
                formatText("The scanner still reports the operation in progress after %u answers.\n",
                           static_cast<unsigned>(kMaxInProgressAnswers)),
                LOG_FILE_ONLY);
            // The caller judges the in-progress reply as one it does not expect.
            return Result::Success;
        }
        platform::sleepMs(pauseMs);
    }
}

std::uint16_t CUsbCommands::runLongOperation(const LongOperation& operation, CParamObj* param, std::uint8_t* reply)
{
    const CFlashParam* flash = currentFlashParam();
    // The pause comes from the current flash section through the operation's member pointer, e.g.
    // getEraseWaitTime for erase; with no section known it is 100 ms.
    const std::uint16_t pauseMs = flash != nullptr ? (flash->*operation.pause)() : 100;
    if (const std::uint16_t r = pollLongOperation(operation.profile, operation.command, param, pauseMs, reply);
        r != Result::Success)
        return r;
    // Also reached after the in-progress cap, where the reply that is still in progress falls to
    // the table's catch-all line.
    return judgeReply(reply, param, operation.rules);
}

// ---- Reply judgement and the failure tail --------------------------------------------------

std::uint16_t CUsbCommands::requestJudged(const CommandProfile& profile, const std::vector<std::uint8_t>& request,
                                          CParamObj* param, ReplyRules rules, std::uint8_t* reply)
{
    // A failed exchange is returned as its port or profile code and is never judged.
    if (const std::uint16_t r = exchange(profile, request, reply, param->waitTime); r != Result::Success)
        return r;
    return judgeReply(reply, param, rules);
}

std::uint16_t CUsbCommands::judgeReply(const std::uint8_t* reply, CParamObj* param, ReplyRules rules)
{
    // Lines are tried in table order and the first match decides, so an earlier line shadows a
    // later one with the same prefix.
    for (const ReplyRule& rule : rules) {
        // A null prefix matches any reply; the tables put it last as their catch-all.
        if (rule.prefix != nullptr && !starts(reply, *rule.prefix))
            continue;
        switch (rule.outcome) {
        case Outcome::Accept:
            return Result::Success;
        case Outcome::Unexpected:
            keepReply(reply);
            return failureTail(param, rule.message, rule.result);
        case Outcome::Refuse:
            return failureTail(param, rule.message, rule.result);
        case Outcome::Quiet:
            // Ends the line with no message, for answers that are expected in some states.
            breakLine(param);
            return rule.result;
        case Outcome::Bare:
            log(0, SEV_ERROR, rule.message, LOG_FILE_ONLY);
            return rule.result;
        case Outcome::LineEnd:
            platform::sleepMs(param->modeWaitTime);
            // Unlike breakLine, this writes the line end at every trace level and makes no console
            // break.
            logSame(0, "\n");
            log(0, SEV_ERROR, rule.message, LOG_FILE_ONLY);
            return rule.result;
        }
    }
    // Every table ends with its line for the replies it does not list; this is never reached.
    keepReply(reply);
    return Result::UnexpectedReply;
}

void CUsbCommands::breakLine(CParamObj* param)
{
    platform::sleepMs(param->modeWaitTime);
    // The line end is written only at trace level 0 and only when a configuration is bound.
    if (config_ != nullptr && config_->getMiscParam()->getTraceLevel() == 0)
        logSame(0, "\n");
    consoleBreak();
}

std::uint16_t CUsbCommands::failureTail(CParamObj* param, const BoundMsg& message, std::uint16_t result)
{
    breakLine(param);
    log(0, SEV_ERROR, message, LOG_FILE_ONLY);
    return result;
}

void CUsbCommands::keepReply(const std::uint8_t* reply)
{
    // The status prefix and what follows it, enough to tell one reply from another.
    if (config_ != nullptr)
        config_->setErrorReply(hexBytes(reply, 8, "%.2X").c_str());
}

std::uint16_t CUsbCommands::bigEndian(std::uint16_t value)
{
    // Swaps the two bytes: 0x1234 becomes 0x3412.
    return static_cast<std::uint16_t>((value << 8) | (value >> 8));
}

std::uint32_t CUsbCommands::bigEndianLong(std::uint32_t value)
{
    // Swaps the 16-bit halves but not the bytes within them: 0x12345678 becomes 0x56781234.
    return (value << 16) | (value >> 16);
}
