// The exchange steps that every serial command shares: dispatch by command value, the write
// and read of one request and its reply with their trace lines, the mapping of port failures
// to the command's own codes, the judgement of a two-character status and the refusal tail,
// and the configuration frame with its one retry.
#include <algorithm>
#include <cstring>
#include <new>

#include "engine/Result.h"
#include "engine/commands/SerialCommands.h"
#include "engine/config/ConfigParam.h"
#include "engine/config/ParamObj.h"
#include "engine/util/MessageFormat.h"
#include "engine/util/ScanUtility.h"
#include "platform/clock.h"

using namespace serialwire;

// In COMMANDS order; every value up to REQUEST_CLASS_MODEL has its handler here.
const CSerialCommands::Handler CSerialCommands::kCommandTable[] = {
    &CSerialCommands::switchToFlashMode,
    &CSerialCommands::requestPartNumber,
    &CSerialCommands::requestPartId,
    &CSerialCommands::selectFlashSection,
    &CSerialCommands::getCrc16,
    &CSerialCommands::eraseSection,
    &CSerialCommands::selectFlashSectionOffset,
    &CSerialCommands::downloadToSectionOffset,
    &CSerialCommands::updateDevice,
    &CSerialCommands::uploadFromSectionOffset,
    &CSerialCommands::reset,
    &CSerialCommands::getCrc32,
    &CSerialCommands::incrementFlashCounter,
    &CSerialCommands::requestConfiguration,
    &CSerialCommands::releaseOneScannerScale,
    &CSerialCommands::releaseOneScannerOnly,
    &CSerialCommands::requestSerialNumber,
    &CSerialCommands::requestFlashSize,
    &CSerialCommands::requestClassModel,
};

// The table is indexed by the command value directly. invokeCmd lets only values up to
// REQUEST_CLASS_MODEL through, with a non-null param, so the index stays in range.
std::uint16_t CSerialCommands::dispatch(COMMANDS command, CParamObj* param)
{
    // Keeps the table length and the last command value in step, so the table cannot be shorter
    // than the range invokeCmd lets through.
    static_assert(std::size(kCommandTable) == REQUEST_CLASS_MODEL + 1, "one handler per command value");
    // A handler that cannot have its working buffer has not left the port mid-exchange:
    // every buffer is made before its request goes out.
    return (this->*kCommandTable[command])(param);
}

bool CSerialCommands::linkOpen()
{
    return port_.isOpen();
}

// ---- Write, read and their traces ----------------------------------------------------------

std::uint16_t CSerialCommands::sendRequest(const CommandProfile& profile,
                                           const std::vector<std::uint8_t>& request, bool blockTrace)
{
    // On a closed link nothing is written and nothing is traced. The profile's own not-open code
    // is the result.
    if (!linkOpen())
        return profile.notOpen;
    // The write comes before the trace, so the request is traced even when the write failed.
    // osError_ is set by the port call for logSendError.
    const int portResult =
        port_.sendMsg(request.data(), static_cast<unsigned long>(request.size()), writeTimeout_, &osError_);
    if (blockTrace && traced(1)) {
        // Caps the head at the request length, so a request shorter than three bytes neither reads
        // past its end nor makes size - head wrap. Example: 10 bytes trace 3 at level 1 and 7 at
        // level 2, then "(10 bytes)".
        const std::size_t head = std::min<std::size_t>(3, request.size());
        log(1, SEV_INFORMATION, profile.sentTrace("-"), LOG_FILE_ONLY);
        logSame(1, formatBytes(request.data(), head, profile.sentStyle));
        if (traced(2))
            logSame(2, formatBytes(request.data() + head, request.size() - head, profile.sentStyle));
        logSame(1, formatText(" (%d bytes) \n", static_cast<int>(request.size())));
    } else if (!blockTrace) {
        traceBytes(1, profile.sentTrace, request.data(), request.size(), profile.sentStyle);
    }
    if (portResult == 0)
        return Result::Success;
    logSendError();
    // Example: a port result of 52, or any failure under a profile with writeAnyFailure, gives
    // profile.writeFailed. Any other nonzero port result is returned as the code itself.
    if (portResult == Result::PortFailure || profile.writeAnyFailure)
        return profile.writeFailed;
    return static_cast<std::uint16_t>(portResult);
}

int CSerialCommands::receive(const CommandProfile& profile, std::uint8_t* buffer, std::size_t count,
                             std::uint32_t waitMs)
{
    const int portResult = port_.getReply(buffer, static_cast<unsigned long>(count), waitMs, &osError_);
    // The trace shows all count bytes whether or not the read succeeded, so a failed read traces
    // whatever the buffer held.
    traceBytes(1, profile.receivedTrace, buffer, count, profile.receivedStyle);
    if (portResult != 0)
        logReplyError();
    return portResult;
}

std::uint16_t CSerialCommands::readReply(const CommandProfile& profile, std::uint8_t* buffer,
                                         std::size_t count, std::uint32_t waitMs)
{
    const int portResult = receive(profile, buffer, count, waitMs);
    return portResult == 0 ? 0 : mapReadFailure(profile, portResult);
}

// Continues a trace line already begun for the reply's first bytes. The body goes out at level 2,
// and the closing length at level 1 is wholeLength, not count. With count 0 no read is made and
// the result is 0.
std::uint16_t CSerialCommands::readRest(const CommandProfile& profile, std::uint8_t* buffer,
                                        std::size_t count, std::uint32_t waitMs, std::size_t wholeLength)
{
    int portResult = 0;
    if (count > 0)
        portResult = port_.getReply(buffer, static_cast<unsigned long>(count), waitMs, &osError_);
    if (traced(2))
        logSame(2, formatBytes(buffer, count, profile.receivedStyle));
    if (traced(1))
        logSame(1, formatText(" (%d bytes) \n", static_cast<int>(wholeLength)));
    if (portResult == 0)
        return Result::Success;
    logReplyError();
    return mapReadFailure(profile, portResult);
}

// Turns a nonzero port result into the code the command reports, by the profile's policy.
std::uint16_t CSerialCommands::mapReadFailure(const CommandProfile& profile, int portResult) const
{
    switch (profile.readFailure) {
    case ReadFailure::Any:
        return profile.readFailed;
    // When no system error is recorded, even a 52 is passed through unchanged. Otherwise this
    // policy maps like Port52.
    case ReadFailure::WithOsError:
        if (osError_ == 0)
            return static_cast<std::uint16_t>(portResult);
        return portResult == Result::PortFailure ? profile.readFailed : static_cast<std::uint16_t>(portResult);
    case ReadFailure::Port52:
        break;
    }
    // Port52 maps only a port result of 52 to profile.readFailed. Every other result passes
    // through as its own code.
    return portResult == Result::PortFailure ? profile.readFailed : static_cast<std::uint16_t>(portResult);
}

void CSerialCommands::traceBytes(std::uint16_t level, Msg<const char*> message, const std::uint8_t* bytes,
                                 std::size_t count, ByteStyle style)
{
    if (!traced(level))
        return;
    // The header line takes "-" as its argument. The bytes follow on the same line, ended by a
    // newline.
    log(level, SEV_INFORMATION, message("-"), LOG_FILE_ONLY);
    logSame(level, formatBytes(bytes, count, style) + "\n");
}

std::string CSerialCommands::formatBytes(const std::uint8_t* bytes, std::size_t count, ByteStyle style)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(count * 3);
    // Each byte becomes a space and two characters, so count * 3 is the exact length. Example:
    // 0x05 gives " 05" when ZeroPadded and "  5" otherwise, and 0xA7 gives " A7" in both.
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t b = bytes[i];
        out += ' ';
        if (b < 0x10)
            out += style == ByteStyle::ZeroPadded ? '0' : ' ';
        else
            out += kDigits[b >> 4];
        out += kDigits[b & 0x0F];
    }
    return out;
}

// ---- Status judgement and the refusal tail -------------------------------------------------

Verdict CSerialCommands::statusExchange(const CommandProfile& profile, const std::vector<std::uint8_t>& request,
                                        CParamObj* param, const StatusRule* rules, std::size_t ruleCount)
{
    // The status is judged only when both the write and the two-byte read succeeded. Either
    // failure comes back as a refusing verdict carrying that step's code.
    if (const std::uint16_t sent = sendRequest(profile, request); sent != 0)
        return {false, sent};
    std::uint8_t status[2] = {};
    if (const std::uint16_t read = readReply(profile, status, sizeof status, param->waitTime); read != 0)
        return {false, read};
    return judgeStatus(status, param, rules, ruleCount);
}

Verdict CSerialCommands::judgeStatus(const std::uint8_t* status, CParamObj* param, const StatusRule* rules,
                                     std::size_t ruleCount)
{
    // "01" is accepted for every command before any rule is looked at, so no table needs a line
    // for it.
    if (status[0] == '0' && status[1] == '1')
        return {true, 0};
    // Rules are tried in order and the first match wins. A rule with a null status matches any
    // status, so rules placed after it are never reached.
    for (std::size_t i = 0; i < ruleCount; ++i) {
        const StatusRule& rule = rules[i];
        if (rule.status == nullptr || (status[0] == static_cast<std::uint8_t>(rule.status[0]) &&
                                       status[1] == static_cast<std::uint8_t>(rule.status[1]))) {
            // Only the catch-all rule keeps the raw status for the failure report. Listed statuses
            // are already named by their rule's message.
            if (rule.status == nullptr)
                recordUnexpectedReply(status, 2);
            return {false, refuse(rule, status, param)};
        }
    }
    // Every table ends with its line for unlisted statuses; this is never reached.
    recordUnexpectedReply(status, 2);
    return {false, Result::UnexpectedReply};
}

std::uint16_t CSerialCommands::refuse(const StatusRule& rule, const std::uint8_t* status, CParamObj* param)
{
    // Full waits and breaks the line, WaitOnly only waits, and NoWait only breaks. Any other tail
    // does neither and just logs the message.
    const bool wait = rule.tail == Tail::Full || rule.tail == Tail::WaitOnly;
    const bool breaks = rule.tail == Tail::Full || rule.tail == Tail::NoWait;
    if (wait)
        platform::sleepMs(param->modeWaitTime);
    if (breaks) {
        // The extra log newline is written only at TRACELEVEL 0. consoleBreak separately ends the
        // console line under -v.
        if (config_ != nullptr && config_->getMiscParam()->getTraceLevel() == 0)
            logSame(0, "\n");
        consoleBreak();
    }
    // The rule's message is filled with the two status characters as received.
    log(0, rule.warning ? SEV_WARNING : SEV_ERROR, rule.message(status[0], status[1]), LOG_FILE_ONLY);
    if (breaks)
        logSame(0, "\n");
    return rule.result;
}

void CSerialCommands::recordUnexpectedReply(const std::uint8_t* reply, std::size_t length)
{
    // Without a bound configuration the reply is dropped silently.
    if (config_ != nullptr)
        config_->setErrorReply(printableReply(reply, length).c_str());
}

// ---- Console -------------------------------------------------------------------------------

void CSerialCommands::screen(const BoundMsg& message)
{
    if (utility_ != nullptr)
        utility_->writeScreenLog(message);
}

// ---- Hex forms -----------------------------------------------------------------------------

void CSerialCommands::appendHex(std::vector<std::uint8_t>& out, std::uint32_t value, int digits)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    // Example: value 0x1A3 with 4 digits gives "01A3". Bits above the requested width are dropped,
    // and 0 digits appends nothing.
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
        out.push_back(static_cast<std::uint8_t>(kDigits[(value >> shift) & 0x0F]));
}

namespace {

int hexValue(std::uint8_t c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

} // namespace

bool CSerialCommands::decodeHex(const std::uint8_t* text, std::size_t pairs, std::uint8_t* out)
{
    bool valid = true;
    // Decoding runs on after a bad digit and treats it as 0, so out always receives pairs bytes.
    // Example: "4G" writes 0x40 and returns false. text must hold 2 * pairs characters.
    for (std::size_t i = 0; i < pairs; ++i) {
        const int high = hexValue(text[2 * i]);
        const int low = hexValue(text[2 * i + 1]);
        valid = valid && high >= 0 && low >= 0;
        out[i] = static_cast<std::uint8_t>(std::max(high, 0) << 4 | std::max(low, 0));
    }
    return valid;
}

bool CSerialCommands::decodeHexNumber(const std::uint8_t* text, std::size_t digits, std::uint32_t& value)
{
    std::uint32_t v = 0;
    // Decoding stops at the first bad digit and leaves value untouched. Example: "1A3" gives
    // 0x1A3. Past eight digits, the high ones shift out of the 32 bits.
    for (std::size_t i = 0; i < digits; ++i) {
        const int d = hexValue(text[i]);
        if (d < 0)
            return false;
        v = v << 4 | static_cast<std::uint32_t>(d);
    }
    value = v;
    return true;
}

std::string CSerialCommands::printableReply(const std::uint8_t* reply, std::size_t length)
{
    std::string out;
    for (std::size_t i = 0; i < length; ++i) {
        const std::uint8_t c = reply[i];
        // A backslash is escaped as well, so every \x sequence in the text stands for one raw
        // byte. Example: '0' followed by 0x0D gives "0\x0D".
        if (c >= 0x20 && c < 0x7F && c != '\\')
            out += static_cast<char>(c);
        else
            out += formatText("\\x%.2X", static_cast<unsigned>(c));
    }
    return out;
}

// ---- The configuration frame ---------------------------------------------------------------

void CSerialCommands::buildMessage(MESSAGETYPE type, std::uint8_t* frame, std::uint16_t& length) const
{
    // config_ must already be bound; it is used without a check.
    const CCurrentComParam* com = config_->getCurrentComParam();
    const auto prefix = static_cast<std::uint8_t>(com->getPrefixByte());
    const auto terminator = static_cast<std::uint8_t>(com->getTerminatorByte());
    const bool bcc = com->useBcc();
    // With both prefix and terminator the scanner's framing is unambiguous, so the retry
    // repeats the first frame instead of toggling the check character.
    const bool appendBcc = (prefix != 0 && terminator != 0)
                               ? bcc
                               : ((bcc && type == MESSAGE_FIRST) || type == MESSAGE_RETRY_NO_BCC);
    // Layout: optional prefix, '0', 'A', optional terminator, optional check character, at most
    // five bytes. Example: a reply length of 20 with all three framing bytes becomes 23.
    std::size_t n = 0;
    if (prefix != 0) {
        frame[n++] = prefix;
        ++length;
    }
    frame[n++] = '0';
    frame[n++] = 'A';
    if (terminator != 0) {
        frame[n++] = terminator;
        ++length;
    }
    if (appendBcc) {
        // The check character XORs '0', 'A' and the terminator; the prefix takes no part. With no
        // terminator it is 0x71.
        frame[n++] = static_cast<std::uint8_t>(('0' ^ 'A') ^ terminator);
        ++length;
    }
}

std::uint16_t CSerialCommands::sendReceive(CParamObj* param, const std::uint8_t* frame, std::uint16_t replyLength)
{
    // Six bytes are always written, whatever buildMessage filled, so the zeroed bytes after the
    // frame are sent too.
    static constexpr std::size_t kFrameWrite = 6;
    if (!linkOpen())
        return Result::ConfigurationOnClosedLink;
    const int sent = port_.sendMsg(frame, kFrameWrite, writeTimeout_, &osError_);
    // The trace stops at the first zero byte, so it shows the frame without its padding.
    const std::size_t frameLength = std::find(frame, frame + kFrameWrite, 0) - frame;
    traceBytes(1, msg::SentConfiguration, frame, frameLength, ByteStyle::ZeroPadded);
    if (sent != 0) {
        logSendError();
        return Result::ConfigurationNoAnswer;
    }
    // The reply lands in param->data, which must hold replyLength bytes.
    std::uint8_t* reply = param->data.data();
    const int read = port_.getReply(reply, replyLength, param->waitTime, &osError_);
    const std::size_t shown = std::find(reply, reply + replyLength, 0) - reply;
    traceBytes(1, msg::ReceivedConfiguration, reply, shown, ByteStyle::ZeroPadded);
    if (read == 0) {
        log(0, SEV_INFORMATION, msg::ConfigurationReceived, LOG_FILE_ONLY);
        return Result::Success;
    }
    // A failure other than 52 logs the system text and is returned as its own code. A 52 becomes
    // ConfigurationNoAnswer with no system text logged.
    if (read != Result::PortFailure) {
        logReplyError();
        return static_cast<std::uint16_t>(read);
    }
    return Result::ConfigurationNoAnswer;
}
