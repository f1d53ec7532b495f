// The configuration checks of a serial run: the two line-setting checks that every link
// setup runs ([FLASH COM] must be the flash loader's fixed settings, [CURRENT COM] must be a
// setting the scanners can take), and validateConfig with its EEPROM, [MISC], flash-section
// and push/pull checks. Each failure is logged with its message before its code is returned.
#include <algorithm>
#include <cstring>

#include "engine/Result.h"
#include "engine/commands/SerialCommands.h"
#include "engine/config/ConfigParam.h"
#include "engine/util/ScanUtility.h"

namespace {

// Gives false for a null text and compares only the first n characters, so "NONE" with n 4 also
// matches "NONEX"; an n one past the word's length also compares the terminator, so the text must
// end right after the word.
bool startsWith(const char* text, const char* word, std::size_t n)
{
    return text != nullptr && std::strncmp(text, word, n) == 0;
}

// The flash loader speaks only this.
constexpr std::uint32_t kFlashBaud = 115200;
constexpr std::uint16_t kFlashDataBits = 8;
constexpr std::uint16_t kFlashStopBits = 1;
constexpr char kNone[] = "NONE";

// The settings the scanners ship with; anything else works but is worth a warning.
constexpr std::uint32_t kUsualBaud = 9600;
constexpr std::uint16_t kUsualDataBits = 7;
constexpr std::uint16_t kUsualStopBits = 1;
constexpr std::uint16_t kUsualTerminator = 3;

// The EEPROM size and section that validateEeprom fills in for a zero and also the only values it
// accepts.
constexpr std::uint16_t kEepromSize = 512;
constexpr std::uint16_t kEepromSection = 192;

} // namespace

// ---- Line settings -------------------------------------------------------------------------

bool CSerialCommands::isValidBaud(std::uint32_t baud)
{
    // The same list serves every [CURRENT COM] baud; a value not in it, such as 38400 or 0, makes
    // validateCurrentCom fail.
    static constexpr std::uint32_t kBauds[] = {300, 600, 1200, 2400, 4800, 9600, 19200, 115200};
    return std::find(std::begin(kBauds), std::end(kBauds), baud) != std::end(kBauds);
}

bool CSerialCommands::isValidDataBits(std::uint16_t dataBits)
{
    return dataBits == 7 || dataBits == 8;
}

bool CSerialCommands::isValidStopBits(std::uint16_t stopBits)
{
    return stopBits == 1 || stopBits == 2;
}

// Only EVEN, NONE and ODD pass, so MARK and SPACE, which convertParity could map, give
// CurrentComInvalid before they reach the port.
bool CSerialCommands::isValidParity(const char* parity)
{
    return startsWith(parity, "EVEN", 4) || startsWith(parity, "NONE", 4) || startsWith(parity, "ODD", 3);
}

bool CSerialCommands::isValidSwFlow(const char* swFlow)
{
    return startsWith(swFlow, "HARDWARE", 8) || startsWith(swFlow, "XON/XOFF", 8) || startsWith(swFlow, "NONE", 4);
}

// A zero or null field is written back into the configuration as the fixed value before the
// comparison, so an empty [FLASH COM] passes and setUpLink then reads the filled-in values; any
// other setting, such as a baud of 9600, fails.
std::uint16_t CSerialCommands::validateFlashCom()
{
    CFlashComParam* flash = config_->getFlashComParam();
    if (flash->getBaud() == 0)
        flash->setBaud(kFlashBaud);
    if (flash->getDataBits() == 0)
        flash->setDataBits(kFlashDataBits);
    if (flash->getStopBits() == 0)
        flash->setStopBits(kFlashStopBits);
    if (flash->getParity() == nullptr)
        flash->setParity(kNone);
    if (flash->getSwFlow() == nullptr)
        flash->setSwFlow(kNone);
    // Parity and flow are prefix matches on four characters, so "NONE" followed by more text is
    // still taken as NONE.
    const bool fixed = flash->getBaud() == kFlashBaud && flash->getDataBits() == kFlashDataBits &&
                       flash->getStopBits() == kFlashStopBits && startsWith(flash->getParity(), kNone, 4) &&
                       startsWith(flash->getSwFlow(), kNone, 4);
    if (!fixed) {
        log(0, SEV_ERROR, msg::FlashComInvalid, LOG_FILE_ONLY);
        return Result::FlashComInvalid;
    }
    return Result::Success;
}

// Unlike the flash check, nothing is filled in here: a zero baud, data bits or stop bits, or a
// null parity or flow, fails the first test.
std::uint16_t CSerialCommands::validateCurrentCom()
{
    const CCurrentComParam* com = config_->getCurrentComParam();
    if (!isValidBaud(com->getBaud()) || !isValidDataBits(com->getDataBits()) ||
        !isValidStopBits(com->getStopBits()) || !isValidParity(com->getParity()) ||
        !isValidSwFlow(com->getSwFlow())) {
        log(0, SEV_ERROR, msg::CurrentComInvalid, LOG_FILE_ONLY);
        return Result::CurrentComInvalid;
    }
    // Each is one byte of every frame; a larger value would be cut to its low 8 bits and
    // change the frame (0x100 would even read as no prefix at all).
    const struct {
        const char* key;
        std::uint16_t value;
    } framingBytes[] = {{"PREFIXBYTE", com->getPrefixByte()}, {"TERMINATORBYTE", com->getTerminatorByte()}};
    // Stops at the first framing byte above 0xFF and names its INI key in the message; a value of
    // 0xFF itself is accepted.
    for (const auto& framing : framingBytes) {
        if (framing.value > 0xFF) {
            log(0, SEV_ERROR, msg::FramingByteInvalid(framing.key, framing.value), LOG_FILE_ONLY);
            return Result::CurrentComInvalid;
        }
    }
    // This only warns. "ODD" is compared on four characters, so the parity must be exactly ODD,
    // while "HARDWARE" is compared on four, so any flow text starting with HARD counts as usual
    // here.
    const bool usual = com->getBaud() == kUsualBaud && com->getDataBits() == kUsualDataBits &&
                       com->getStopBits() == kUsualStopBits && startsWith(com->getParity(), "ODD", 4) &&
                       startsWith(com->getSwFlow(), "HARDWARE", 4) &&
                       com->getTerminatorByte() == kUsualTerminator && com->useBcc() && com->getPrefixByte() == 0;
    if (!usual)
        log(0, SEV_WARNING, msg::CurrentComUnusual, LOG_FILE_ONLY);
    return Result::Success;
}

// ---- validateConfig ------------------------------------------------------------------------

std::uint16_t CSerialCommands::validateConfig()
{
    // Before bind has stored a configuration there is nothing to check, and the link's not-opened
    // code is returned.
    if (config_ == nullptr)
        return Result::LinkNotOpened;
    using Check = std::uint16_t (CSerialCommands::*)();
    // The checks run in this order and the first failure ends the run; a failed EEPROM check
    // therefore leaves the flash defaults unfilled, and setFlashWaits then falls back to its own
    // 30 and 5 seconds.
    static constexpr Check kChecks[] = {
        &CSerialCommands::validateEeprom,
        &CSerialCommands::validateMisc,
        &CSerialCommands::validateFlash,
        &CSerialCommands::validateCombinations,
    };
    for (const Check check : kChecks) {
        if (const std::uint16_t result = (this->*check)(); result != Result::Success)
            return result;
    }
    return Result::Success;
}

std::uint16_t CSerialCommands::validateEeprom()
{
    CEepromParam* eeprom = currentEepromParam();
    // A missing section is reported with the same files-missing message as missing file names.
    if (eeprom == nullptr) {
        log(0, SEV_ERROR, msg::EepromSectionFilesMissing, LOG_FILE_ONLY);
        return Result::EepromSectionInvalid;
    }
    if (eeprom->getEepromSize() == 0)
        eeprom->setEepromSize(kEepromSize);
    if (eeprom->getEepromSection() == 0)
        eeprom->setEepromSection(kEepromSection);
    const bool sized = eeprom->getEepromSize() == kEepromSize && eeprom->getEepromSection() == kEepromSection;
    // The size error is logged but not yet returned, so the file-name check still runs and both
    // messages can appear for one section.
    if (!sized)
        log(0, SEV_ERROR, msg::EepromSectionInvalid, LOG_FILE_ONLY);
    if (eeprom->getPushFilename() == nullptr || eeprom->getPullFilename() == nullptr ||
        eeprom->getEeUserDefinitionFile() == nullptr) {
        log(0, SEV_ERROR, msg::EepromSectionFilesMissing, LOG_FILE_ONLY);
        return Result::EepromSectionInvalid;
    }
    return sized ? Result::Success : Result::EepromSectionInvalid;
}

std::uint16_t CSerialCommands::validateMisc()
{
    const CMiscParam* misc = config_->getMiscParam();
    // The message wait must be 5 to 180; a zero fails here unless setUpLink has already replaced
    // it with 5. Trace levels above 2 fail too.
    if (misc->getMsgWait() < 5 || misc->getMsgWait() > 180 || misc->getTraceLevel() > 2) {
        log(0, SEV_ERROR, msg::MiscSectionInvalid, LOG_FILE_ONLY);
        return Result::MiscSectionInvalid;
    }
    return Result::Success;
}

std::uint16_t CSerialCommands::validateFlash()
{
    CFlashParam* flash = currentFlashParam();
    if (flash == nullptr) {
        log(0, SEV_ERROR, msg::FlashSectionFilesMissing, LOG_FILE_ONLY);
        return Result::FlashSectionInvalid;
    }
    // Push and pull file mode are switched on whatever the INI says.
    flash->setPushFileMode(true);
    flash->setPullFileMode(true);
    // Zero fields take these defaults, written back into the section, before the soundness test
    // below.
    if (flash->getMaxDataSize() == 0)
        flash->setMaxDataSize(1024);
    if (flash->getMaxUpdateSize() == 0)
        flash->setMaxUpdateSize(1024);
    if (flash->getEraseByte() == 0)
        flash->setEraseByte(255);
    if (flash->getFlashMsgWait() == 0)
        flash->setFlashMsgWait(30);
    if (flash->getFlashModeWait() == 0)
        flash->setFlashModeWait(5);
    if (flash->getFlashRetry() == 0)
        flash->setFlashRetry(10);
    if (flash->getCrcTableSectionSize() == 0)
        flash->setCrcTableSectionSize(16384);

    std::uint16_t result = Result::Success;
    // Because the data size must be at most 1024, the update size at least 1024, and the two
    // equal, only 1024 for both passes, and the even and 2048 limits then exclude nothing more:
    // the defaults pass, while 2048 and 2048 fail on the data size.
    const bool sound = flash->getMaxDataSize() <= 1024 && flash->getMaxUpdateSize() >= 1024 &&
                       flash->getMaxUpdateSize() <= 2048 && flash->getMaxUpdateSize() % 2 == 0 &&
                       flash->getMaxDataSize() == flash->getMaxUpdateSize() && flash->getEraseByte() == 255 &&
                       flash->getCompressionByte() == 0 && flash->getFlashMsgWait() >= 3 &&
                       flash->getFlashMsgWait() <= 30 && flash->getCrcTableSection() == 0 &&
                       flash->getCrcTableSectionOffset() == 0 && flash->getCrcTableSectionSize() == 16384;
    // The code is kept rather than returned so the mode-wait and file checks still log their own
    // faults.
    if (!sound) {
        log(0, SEV_ERROR, msg::FlashSectionInvalid, LOG_FILE_ONLY);
        result = Result::FlashSectionInvalid;
    }
    // Both serial links need the scanner this long to come back after a mode switch.
    const char* type = config_->getCurrentComParam()->getPortType();
    // Port types are compared exactly, so any other spelling skips the five-second minimum.
    const bool serialLink = type != nullptr && (std::strcmp(type, "QLX-USB") == 0 || std::strcmp(type, "RS-232") == 0);
    if (serialLink && flash->getFlashModeWait() < 5) {
        log(0, SEV_ERROR, msg::FlashSectionInvalid, LOG_FILE_ONLY);
        result = Result::FlashSectionInvalid;
    }
    // Missing file names return at once, with the same code an earlier failure would have given.
    if (flash->getPushFilename() == nullptr || flash->getPullFilename() == nullptr) {
        log(0, SEV_ERROR, msg::FlashSectionFilesMissing, LOG_FILE_ONLY);
        return Result::FlashSectionInvalid;
    }
    return result;
}

std::uint16_t CSerialCommands::validateCombinations()
{
    const CFlashParam* flash = currentFlashParam();
    const CEepromParam* eeprom = currentEepromParam();
    // This failure is returned without a log message, unlike the other checks.
    if (flash == nullptr || eeprom == nullptr)
        return Result::IniInvalid;
    struct Conflict {
        bool present;
        Msg<> message;
        LOGTARGET target;
    };
    // Conflicts are tried in this order and only the first one present is logged; only the EEPROM
    // push-and-pull conflict also goes to the screen.
    const Conflict conflicts[] = {
        {flash->getPushFlag() && flash->getPullFlag(), msg::FlashPushAndPull, LOG_FILE_ONLY},
        {eeprom->getPullFlag() && !eeprom->getPullFileMode(), msg::EepromPullModeOff, LOG_FILE_ONLY},
        {eeprom->getPushFlag() && !eeprom->getPushFileMode(), msg::EepromPushModeOff, LOG_FILE_ONLY},
        {eeprom->getPushFlag() && eeprom->getPullFlag(), msg::EepromPushAndPull, LOG_SCREEN_AND_FILE},
    };
    for (const Conflict& c : conflicts) {
        if (c.present) {
            log(0, SEV_ERROR, c.message, c.target);
            return Result::IniInvalid;
        }
    }
    return Result::Success;
}
