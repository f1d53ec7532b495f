// The flash operations of the serial command set: switching the scanner into flash mode,
// selecting a section and an offset, CRCs, erase, download, commit, upload and reset. Each
// is one request with one fixed-length reply (two reads for the CRCs and the upload), judged
// by the command's status table.
#include <algorithm>
#include <cstring>

#include "engine/Result.h"
#include "engine/commands/SerialCommands.h"
#include "engine/config/ConfigParam.h"
#include "engine/config/ParamObj.h"
#include "engine/util/MessageFormat.h"
#include "engine/util/ScanUtility.h"
#include "platform/clock.h"

using namespace serialwire;

namespace {

// Short names for the two byte styles, used as the last two fields of each profile below; only the
// erase profile mixes them.
constexpr auto Z = ByteStyle::ZeroPadded;
// Two hex digits carry the section number.
constexpr std::uint16_t kSectionLimit = 0xFF;
constexpr auto B = ByteStyle::BlankPadded;

// not open, write code, any write failure, read code, read failures, traces, byte styles
constexpr CommandProfile kSwitchProfile{Result::SwitchRefused, Result::SwitchNoAnswer, false, Result::SwitchNoAnswer,
                                        ReadFailure::Port52, msg::SentSwitch, msg::ReceivedSwitch, B, B};
// The not-open code of this profile and of kOffsetProfile is also what selectFlashSection and
// selectFlashSectionOffset return when a number is too large, so changing it changes those results
// too.
constexpr CommandProfile kSelectProfile{Result::SelectSectionRefused, Result::SelectSectionNoAnswer, false,
                                        Result::SelectSectionNoAnswer, ReadFailure::Port52, msg::SentSelectSection,
                                        msg::ReceivedSelectSection, Z, Z};
// CRC16, erase, offset and upload set the third field to true; the switch, select, download,
// update, reset and CRC32 profiles leave it false.
constexpr CommandProfile kCrc16Profile{Result::Crc16Refused, Result::Crc16NoAnswer, true, Result::Crc16NoAnswer,
                                       ReadFailure::Port52, msg::SentCrc16, msg::ReceivedCrc16, Z, Z};
constexpr CommandProfile kEraseProfile{Result::EraseRefused, Result::EraseNoAnswer, true, Result::EraseNoAnswer,
                                       ReadFailure::Port52, msg::SentErase, msg::ReceivedErase, Z, B};
constexpr CommandProfile kOffsetProfile{Result::OffsetRefused, Result::OffsetNoAnswer, true, Result::OffsetNoAnswer,
                                        ReadFailure::Port52, msg::SentOffset, msg::ReceivedOffset, Z, Z};
constexpr CommandProfile kDownloadProfile{Result::DownloadRefused, Result::DownloadNoAnswer, false,
                                          Result::DownloadNoAnswer, ReadFailure::Port52, msg::SentDownload,
                                          msg::ReceivedDownload, Z, Z};
constexpr CommandProfile kUpdateProfile{Result::UpdateDeviceRefused, Result::UpdateDeviceNoAnswer, false,
                                        Result::UpdateDeviceNoAnswer, ReadFailure::Port52, msg::SentUpdateDevice,
                                        msg::ReceivedUpdateDevice, Z, Z};
// The first field here is a closed-link code rather than a refusal; it is what
// uploadFromSectionOffset returns when linkOpen() fails.
constexpr CommandProfile kUploadProfile{Result::UploadOnClosedLink, Result::UploadNoAnswer, true,
                                        Result::UploadNoAnswer, ReadFailure::Port52, msg::SentUpload,
                                        msg::ReceivedUpload, Z, Z};
constexpr CommandProfile kResetProfile{Result::ResetRefused, Result::ResetNoAnswer, false, Result::ResetNoAnswer,
                                       ReadFailure::Port52, msg::SentReset, msg::ReceivedReset, Z, Z};
constexpr CommandProfile kCrc32Profile{Result::Crc32Refused, Result::Crc32NoAnswer, false, Result::Crc32NoAnswer,
                                       ReadFailure::Port52, msg::SentCrc32, msg::ReceivedCrc32, Z, Z};

// Most rules read the reply's full tail; only the reset rules and the upload refusals choose
// another tail.
constexpr auto Full = Tail::Full;

// Each rule pairs a two-character status with a message, a result, a tail and a flag; the closing
// entry with no status text stands for any other reply and must stay last.
constexpr StatusRule kSelectRules[] = {
    {"00", msg::SelectRefused00, Result::SelectSectionRefused, Full, false},
    {"02", msg::SelectRefused02, Result::SelectSectionRefused, Full, false},
    {"03", msg::SelectRefused03, Result::SelectSectionRefused, Full, false},
    // The scanner is not in flash mode: the run must not send its closing reset.
    {"0F", msg::SelectRefusedNotInFlashMode, Result::NotInFlashMode, Full, true},
    {nullptr, msg::UnexpectedSelectReply, Result::UnexpectedReply, Full, false},
};
// The CRC16 table lists refusals only, so an accepted verdict lets getCrc16 go on to read the four
// CRC digits.
constexpr StatusRule kCrc16Rules[] = {
    {"00", msg::Crc16Refused00, Result::Crc16Refused, Full, false},
    {"0F", msg::Crc16Refused0F, Result::Crc16Refused, Full, false},
    {nullptr, msg::UnexpectedCrc16Reply, Result::UnexpectedReply, Full, false},
};
constexpr StatusRule kEraseRules[] = {
    {"00", msg::EraseRefused00, Result::EraseRefused, Full, false},
    {"02", msg::EraseRefused02, Result::EraseRefused, Full, false},
    {"04", msg::EraseRefused04, Result::EraseRefused, Full, false},
    {"0F", msg::EraseRefused0F, Result::EraseRefused, Full, false},
    {nullptr, msg::UnexpectedEraseReply, Result::UnexpectedReply, Full, false},
};
// Seven refusal codes share OffsetRefused, so callers cannot tell them apart by result alone; only
// the logged message differs.
constexpr StatusRule kOffsetRules[] = {
    {"00", msg::OffsetRefused00, Result::OffsetRefused, Full, false},
    {"02", msg::OffsetRefused00, Result::OffsetRefused, Full, false},
    {"03", msg::OffsetRefused03, Result::OffsetRefused, Full, false},
    {"04", msg::OffsetRefused04, Result::OffsetRefused, Full, false},
    {"05", msg::OffsetRefused05, Result::OffsetRefused, Full, false},
    {"08", msg::OffsetRefused08, Result::OffsetRefused, Full, false},
    {"0F", msg::OffsetRefused0F, Result::OffsetRefused, Full, false},
    {nullptr, msg::UnexpectedOffsetReply, Result::UnexpectedReply, Full, false},
};
// Used through judgeStatus rather than statusExchange, because downloadToSectionOffset builds and
// sends its own request.
constexpr StatusRule kDownloadRules[] = {
    {"00", msg::DownloadRefused00, Result::DownloadRefused, Full, false},
    {"02", msg::DownloadRefused00, Result::DownloadRefused, Full, false},
    {"03", msg::DownloadRefused03, Result::DownloadRefused, Full, false},
    {"04", msg::DownloadRefused04, Result::DownloadRefused, Full, false},
    {"0B", msg::DownloadRefused0B, Result::DownloadRefused, Full, false},
    {"0C", msg::DownloadRefused0C, Result::DownloadRefused, Full, false},
    {"0D", msg::DownloadRefused0C, Result::DownloadRefused, Full, false},
    {"0E", msg::DownloadRefused0E, Result::DownloadRefused, Full, false},
    {"0F", msg::DownloadRefused0F, Result::DownloadRefused, Full, false},
    {nullptr, msg::UnexpectedDownloadReply, Result::UnexpectedReply, Full, false},
};
constexpr StatusRule kUpdateRules[] = {
    {"00", msg::UpdateDeviceRefused00, Result::UpdateDeviceRefused, Full, false},
    {"02", msg::UpdateDeviceRefused00, Result::UpdateDeviceRefused, Full, false},
    {"03", msg::UpdateDeviceRefused03, Result::UpdateDeviceRefused, Full, false},
    {"04", msg::UpdateDeviceRefused04, Result::UpdateDeviceRefused, Full, false},
    {"05", msg::UpdateDeviceRefused05, Result::UpdateDeviceRefused, Full, false},
    {"0F", msg::UpdateDeviceRefused0F, Result::UpdateDeviceRefused, Full, false},
    {nullptr, msg::UnexpectedUpdateDeviceReply, Result::UnexpectedReply, Full, false},
};
// A "00" refusal and an unknown reply use the bare tail, while "0F" reads the full one, so a
// change to one line does not carry to the others.
constexpr StatusRule kResetRules[] = {
    {"00", msg::ResetRefused00, Result::ResetRefused, Tail::Bare, false},
    {"0F", msg::ResetRefused0F, Result::ResetRefused, Full, false},
    {nullptr, msg::UnexpectedResetReply, Result::UnexpectedReply, Tail::Bare, false},
};
// Same shape as the CRC16 table; getCrc32 reads eight digits after an accepted status.
constexpr StatusRule kCrc32Rules[] = {
    {"00", msg::Crc32Refused00, Result::Crc32Refused, Full, false},
    {"0F", msg::Crc32Refused0F, Result::Crc32Refused, Full, false},
    {nullptr, msg::UnexpectedCrc32Reply, Result::UnexpectedReply, Full, false},
};
// The first two bytes of an upload may be a refusal or the start of the data; a refusal is
// logged and the reply is still read in full, so these lines carry no result of their own.
constexpr StatusRule kUploadRefusals[] = {
    {"00", msg::UploadRefused00, Result::UploadNoAnswer, Tail::NoWait, false},
    {"02", msg::UploadRefused00, Result::UploadNoAnswer, Tail::NoWait, false},
    {"03", msg::UploadRefused03, Result::UploadNoAnswer, Tail::NoWait, false},
    {"04", msg::UploadRefused04, Result::UploadNoAnswer, Tail::NoWait, false},
    {"05", msg::UploadRefused05, Result::UploadNoAnswer, Tail::NoWait, false},
    {"0F", msg::UploadRefused0F, Result::UploadNoAnswer, Full, false},
};

// Every request starts with the two lead-in bytes and the command byte; callers then append hex
// operands or data.
std::vector<std::uint8_t> request(std::uint8_t command)
{
    return {kLeadIn0, kLeadInU, command};
}

// The size of a rule table is taken from its array type, so adding a rule needs no change at the
// call sites.
template <std::size_t N>
constexpr std::size_t count(const StatusRule (&)[N])
{
    return N;
}

} // namespace

// ---- switchToFlashMode ---------------------------------------------------------------------

std::uint16_t CSerialCommands::switchToFlashMode(CParamObj* param)
{
    // Without a configuration there are no map ids to record, so the switch is refused before
    // anything is sent.
    if (config_ == nullptr)
        return kSwitchProfile.notOpen;
    const char* flashMap = config_->getFlashMap();
    const char* eepromMap = config_->getEepromMap();
    // A null map text is stored as empty, so both ids are always valid strings; they are set
    // before currentFlashParam() is asked for.
    currentFlashId_ = flashMap != nullptr ? flashMap : "";
    currentEepromId_ = eepromMap != nullptr ? eepromMap : "";

    const CFlashParam* flash = currentFlashParam();
    // No flash parameters means no retries, which makes a single reopen count as success below.
    const int flashRetry = flash != nullptr ? flash->getFlashRetry() : 0;
    // The rounds are the smaller of the configured retry and kMaxReEnumerationRounds.
    const int rounds = std::min(flashRetry, kMaxReEnumerationRounds);
    // The counter is a member, reset on each call, so it counts only this call's rounds.
    flashModeRetryCount_ = 0;
    // Each pass sends the switch and reads a two-character status: "01" means flash mode, "00"
    // means reopen the link and ask again, anything else is unexpected.
    for (;;) {
        if (const std::uint16_t sent = sendRequest(kSwitchProfile, request(CMD_SWITCH_TO_FLASH_MODE)); sent != 0)
            return sent;
        std::uint8_t status[2] = {};
        if (const std::uint16_t read = readReply(kSwitchProfile, status, sizeof status, param->waitTime); read != 0)
            return read;
        // inFlashMode_ decides whether download and upload use the raw or the hex form; reset()
        // clears it again.
        if (status[0] == '0' && status[1] == '1') {
            log(0, SEV_INFORMATION, msg::InFlashMode, LOG_FILE_ONLY);
            inFlashMode_ = true;
            return Result::Success;
        }
        if (status[0] == '0' && status[1] == '0') {
            // The scanner drops its link and comes back on the flash-mode settings.
            if (const std::uint16_t reopened = reEnumerate(); reopened != 0)
                return reopened;
            // With no retry configured, one reopen is taken as success without sending the switch
            // again, and inFlashMode_ keeps its previous value.
            if (flashRetry == 0)
                return Result::Success;
            // With 2 rounds: the first "00" raises the count to 1, the second to 2, and the third
            // fails here, so the switch is sent at most rounds + 1 times.
            if (flashModeRetryCount_ >= rounds) {
                log(0, SEV_ERROR,
                    formatText("The scanner still asks to re-enumerate after %d rounds.\n", flashModeRetryCount_),
                    LOG_FILE_ONLY);
                return Result::LinkNotReopened;
            }
            ++flashModeRetryCount_;
            continue;
        }
        // The unexpected status is logged between blank lines and its two raw bytes are recorded.
        logSame(0, "\n");
        log(0, SEV_ERROR, msg::UnexpectedSwitchReply(status[0], status[1]), LOG_FILE_ONLY);
        logSame(0, "\n");
        recordUnexpectedReply(status, sizeof status);
        return Result::UnexpectedReply;
    }
}

// Closes the port, waits for the scanner to come back, then opens it again with flashModeParams_;
// config_ must be non-null, which switchToFlashMode checks before calling.
std::uint16_t CSerialCommands::reEnumerate()
{
    log(0, SEV_INFORMATION, msg::ScannerRestartsLink, LOG_FILE_ONLY);
    port_.closeConn();
    // The configured wait is in seconds, so 5 becomes 5000 ms.
    platform::sleepMs(static_cast<std::uint32_t>(config_->getMiscParam()->getEnumerateWait()) * 1000);
    log(0, SEV_INFORMATION, msg::ReopeningForFlashMode, LOG_FILE_ONLY);
    if (!openWith(flashModeParams_)) {
        log(0, SEV_ERROR, msg::NotReopenedAfterSwitch, LOG_FILE_ONLY);
        return Result::LinkNotReopened;
    }
    log(0, SEV_INFORMATION, msg::ReopenedInFlashMode, LOG_FILE_ONLY);
    return Result::Success;
}

// ---- Section and offset selection ----------------------------------------------------------

std::uint16_t CSerialCommands::selectFlashSection(CParamObj* param)
{
    if (!linkOpen())
        return kSelectProfile.notOpen;
    // Section 256 (0x100) would need three hex digits and is refused here without being sent.
    if (param->section > kSectionLimit) {
        // Two hex digits carry the section; a larger number would select another section.
        log(0, SEV_ERROR, msg::SectionNumberTooLarge(param->section, kSectionLimit), LOG_SCREEN_AND_FILE);
        return kSelectProfile.notOpen;
    }
    std::vector<std::uint8_t> req = request(CMD_SELECT_FLASH_SECTION);
    // Section 10 appends the two hex digits of 0x0A.
    appendHex(req, param->section, 2);
    const Verdict verdict = statusExchange(kSelectProfile, req, param, kSelectRules, count(kSelectRules));
    // Only the "0F" rule yields NotInFlashMode; the warning is added to that rule's own message.
    if (verdict.result == Result::NotInFlashMode)
        log(0, SEV_WARNING, msg::InNormalOperation, LOG_SCREEN_AND_FILE);
    return verdict.result;
}

std::uint16_t CSerialCommands::selectFlashSectionOffset(CParamObj* param)
{
    if (!linkOpen())
        return kOffsetProfile.notOpen;
    // getIntel() is switched on by parseIds for the flash maps 01 to 03, and it picks both the
    // digit count and the command.
    const bool extended = utility_->getIntel();
    const int digits = extended ? 5 : 4;
    // An offset of 0x12345 fits the five-digit form but is refused in the four-digit form.
    const std::uint32_t limit = extended ? 0xFFFFFu : 0xFFFFu;
    if (param->offset > limit) {
        // The offset form carries a fixed number of digits; cutting it would move the
        // transfer to another address.
        log(0, SEV_ERROR, msg::OffsetTooLarge(param->offset, limit), LOG_SCREEN_AND_FILE);
        return kOffsetProfile.notOpen;
    }
    std::vector<std::uint8_t> req = request(extended ? CMD_SELECT_EXTENDED_OFFSET : CMD_SELECT_OFFSET);
    // The request is the command, then the offset digits, then four digits of length.
    appendHex(req, param->offset, digits);
    appendHex(req, param->length, 4);
    return statusExchange(kOffsetProfile, req, param, kOffsetRules, count(kOffsetRules)).result;
}

// ---- CRCs ----------------------------------------------------------------------------------

std::uint16_t CSerialCommands::readCrcDigits(const CommandProfile& profile, std::size_t digits,
                                             std::uint32_t waitMs, std::uint32_t& value)
{
    // The buffer holds at most eight digits; callers pass 4 or 8.
    std::uint8_t text[8] = {};
    if (const std::uint16_t read = readReply(profile, text, digits, waitMs); read != 0)
        return read;
    // A reply that is not hexadecimal is recorded raw and logged in printable form.
    if (!decodeHexNumber(text, digits, value)) {
        recordUnexpectedReply(text, digits);
        log(0, SEV_ERROR,
            formatText("The CRC reply %s is not hexadecimal.\n", printableReply(text, digits).c_str()),
            LOG_FILE_ONLY);
        return Result::UnexpectedReply;
    }
    return Result::Success;
}

std::uint16_t CSerialCommands::getCrc16(CParamObj* param)
{
    const Verdict verdict =
        statusExchange(kCrc16Profile, request(CMD_GET_CRC16), param, kCrc16Rules, count(kCrc16Rules));
    // A refusal or unknown status ends here; the CRC digits are read only after an accepted
    // status.
    if (!verdict.accepted)
        return verdict.result;
    std::uint32_t value = 0;
    if (const std::uint16_t read = readCrcDigits(kCrc16Profile, 4, param->waitTime, value); read != 0)
        return read;
    // Four hex digits fit in 16 bits, so the cast keeps the whole value.
    param->crc16 = static_cast<std::uint16_t>(value);
    return Result::Success;
}

std::uint16_t CSerialCommands::getCrc32(CParamObj* param)
{
    const Verdict verdict =
        statusExchange(kCrc32Profile, request(CMD_GET_CRC32), param, kCrc32Rules, count(kCrc32Rules));
    if (!verdict.accepted)
        return verdict.result;
    std::uint32_t value = 0;
    if (const std::uint16_t read = readCrcDigits(kCrc32Profile, 8, param->waitTime, value); read != 0)
        return read;
    param->crc32 = value;
    return Result::Success;
}

// ---- Erase, download, commit ---------------------------------------------------------------

std::uint16_t CSerialCommands::eraseSection(CParamObj* param)
{
    return statusExchange(kEraseProfile, request(CMD_ERASE_SECTION), param, kEraseRules, count(kEraseRules)).result;
}

std::uint16_t CSerialCommands::downloadToSectionOffset(CParamObj* param)
{
    if (!linkOpen())
        return kDownloadProfile.notOpen;
    // The end is computed in size_t; offset 0x100 with length 0x40 needs at least 0x140 bytes of
    // image data.
    const std::size_t end = static_cast<std::size_t>(param->offset) + param->length;
    if (end > param->extra.size())
        return refuseSmallBuffer("image data", param->extra.size(), end);
    const std::uint8_t* bytes = param->extra.data() + param->offset;
    // A zero length gives CRC 0 without calling computeCrc16.
    const std::uint16_t crc =
        param->length == 0 ? 0 : utility_->computeCrc16(0, bytes, param->length);

    std::vector<std::uint8_t> req = request(CMD_DOWNLOAD);
    // The form must match the loader: flash mode takes the CRC low byte first and raw bytes;
    // otherwise four CRC digits and two hex digits per byte.
    if (inFlashMode_) {
        // The flash loader takes raw bytes, its CRC low byte first.
        req.reserve(param->length + 5u);
        req.push_back(static_cast<std::uint8_t>(crc & 0xFF));
        req.push_back(static_cast<std::uint8_t>(crc >> 8));
        req.insert(req.end(), bytes, bytes + param->length);
    } else {
        // Three header bytes, four CRC digits and two digits per data byte.
        req.reserve(2u * param->length + 7u);
        appendHex(req, crc, 4);
        for (std::size_t i = 0; i < param->length; ++i)
            appendHex(req, bytes[i], 2);
    }
    if (const std::uint16_t sent = sendRequest(kDownloadProfile, req, true); sent != 0)
        return sent;
    std::uint8_t status[2] = {};
    if (const std::uint16_t read = readReply(kDownloadProfile, status, sizeof status, param->waitTime); read != 0)
        return read;
    // The reply is judged against the download table in the same way statusExchange judges the
    // other commands.
    return judgeStatus(status, param, kDownloadRules, count(kDownloadRules)).result;
}

std::uint16_t CSerialCommands::updateDevice(CParamObj* param)
{
    return statusExchange(kUpdateProfile, request(CMD_UPDATE_DEVICE), param, kUpdateRules, count(kUpdateRules))
        .result;
}

// ---- Upload --------------------------------------------------------------------------------

std::uint16_t CSerialCommands::uploadFromSectionOffset(CParamObj* param)
{
    if (!linkOpen())
        return kUploadProfile.notOpen;
    const std::size_t length = param->length;
    if (param->data.size() < length)
        return refuseSmallBuffer("reply", param->data.size(), length);
    // Flash mode returns two CRC bytes then the raw data; otherwise four CRC digits then two
    // digits per byte, so 16 bytes mean 18 or 36 bytes read.
    const std::size_t expected = inFlashMode_ ? length + 2 : 2 * length + 4;
    std::vector<std::uint8_t> reply(expected);

    if (const std::uint16_t sent = sendRequest(kUploadProfile, request(CMD_UPLOAD)); sent != 0)
        return sent;
    // The first two bytes are read alone so they can be checked against the refusal codes.
    if (const std::uint16_t read = readReply(kUploadProfile, reply.data(), 2, param->waitTime); read != 0)
        return read;
    // Every entry's status is read here, which is why this table has no closing entry without
    // status text.
    for (const StatusRule& rule : kUploadRefusals) {
        if (reply[0] == static_cast<std::uint8_t>(rule.status[0]) &&
            reply[1] == static_cast<std::uint8_t>(rule.status[1])) {
            // These two bytes may just as well be the start of the data: the reply and its
            // CRC decide the result.
            refuse(rule, reply.data(), param);
            break;
        }
    }
    // The rest is read after the first two bytes, with the total length passed as well.
    if (const std::uint16_t read =
            readRest(kUploadProfile, reply.data() + 2, expected - 2, param->waitTime, expected);
        read != 0)
        return read;

    std::uint16_t replyCrc = 0;
    const std::uint8_t* payload = nullptr;
    std::vector<std::uint8_t> decoded;
    if (inFlashMode_) {
        // Raw form: CRC low byte first, the same order the download sends.
        replyCrc = static_cast<std::uint16_t>(reply[0] | reply[1] << 8);
        payload = reply.data() + 2;
    } else {
        decoded.resize(length + 2);
        // 2·length + 4 hex characters decode to length + 2 bytes, the first two being the CRC.
        if (!decodeHex(reply.data(), length + 2, decoded.data())) {
            // Text that is not hex cannot carry the data; it fails the check like a bad CRC.
            log(0, SEV_ERROR, msg::ReadDataCrcFailed, LOG_SCREEN_AND_FILE);
            return Result::ReadBackCrcMismatch;
        }
        // Hex form: CRC high byte first, unlike the raw form.
        replyCrc = static_cast<std::uint16_t>(decoded[0] << 8 | decoded[1]);
        payload = decoded.data() + 2;
    }
    // The data is copied before the CRC check, so param->data holds the bytes even when the check
    // fails.
    std::copy(payload, payload + length, param->data.begin());
    const std::uint16_t crc = length == 0 ? 0 : utility_->computeCrc16(0, payload, static_cast<std::uint32_t>(length));
    if (crc != replyCrc) {
        log(0, SEV_ERROR, msg::ReadDataCrcFailed, LOG_SCREEN_AND_FILE);
        return Result::ReadBackCrcMismatch;
    }
    return Result::Success;
}

// ---- Reset ---------------------------------------------------------------------------------

std::uint16_t CSerialCommands::reset(CParamObj* param)
{
    // inFlashMode_ is cleared only when the reset is accepted; a refusal leaves it as it was.
    const Verdict verdict = statusExchange(kResetProfile, request(CMD_RESET), param, kResetRules, count(kResetRules));
    if (!verdict.accepted)
        return verdict.result;
    log(0, SEV_INFORMATION, msg::ScannerReset, LOG_SCREEN_AND_FILE);
    inFlashMode_ = false;
    return Result::Success;
}
