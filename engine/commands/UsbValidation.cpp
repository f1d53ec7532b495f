// validateConfig for a USB run: the EEPROM, USB, MISC and flash sections of the scanner's
// maps and the combinations of pushes and pulls. Each check fills in defaults for the fields
// that are 0 and then requires the values the USB protocol works with.
#include <cstring>

#include "engine/Result.h"
#include "engine/commands/UsbCommands.h"
#include "engine/config/ConfigParam.h"
#include "engine/util/ScanUtility.h"
#include "maker/MakerIds.h"

namespace {

// The only EEPROM size validateEeprom accepts. It is also written in when the entry holds 0.
constexpr std::uint16_t kEepromSize = 512;
// The only EEPROM section validateEeprom accepts. It is also written in when the entry holds 0.
constexpr std::uint16_t kEepromSection = 0xC0;

// True only for a non-null, non-empty string. The checks below use it to require file names and
// the USB model.
bool named(const char* text)
{
    return text != nullptr && text[0] != '\0';
}

// Sets a field to its default when it is 0.
template <class T, class V>
void defaultTo(T* holder, V (T::*get)() const, void (T::*set)(V), V value)
{
    // Only an exact 0 counts as unset. A nonzero value from the INI is kept, and the caller then
    // compares it against the one value it accepts.
    if ((holder->*get)() == 0)
        (holder->*set)(value);
}

} // namespace

// Runs the checks in table order and returns the first code that is not Success, so later checks
// never run and only the first problem is logged. The EEPROM and flash checks write defaults and
// the flash file modes into the current entries before validateCombinations reads them.
std::uint16_t CUsbCommands::validateConfig()
{
    using Check = std::uint16_t (CUsbCommands::*)();
    static constexpr Check kChecks[] = {&CUsbCommands::validateEeprom, &CUsbCommands::validateUsb,
                                        &CUsbCommands::validateMisc, &CUsbCommands::validateFlash,
                                        &CUsbCommands::validateCombinations};
    for (Check check : kChecks) {
        if (const std::uint16_t result = (this->*check)(); result != Result::Success)
            return result;
    }
    return Result::Success;
}

std::uint16_t CUsbCommands::validateEeprom()
{
    // With no current EEPROM entry the check fails before any default is written.
    CEepromParam* eeprom = currentEepromParam();
    if (eeprom == nullptr) {
        log(0, SEV_ERROR, msg::EepromSectionInvalid, LOG_FILE_ONLY);
        return Result::EepromSectionInvalid;
    }
    // A size of 0 becomes 512 and passes; a given 256 stays 256 and fails at the next check.
    defaultTo(eeprom, &CEepromParam::getEepromSize, &CEepromParam::setEepromSize, kEepromSize);
    defaultTo(eeprom, &CEepromParam::getEepromSection, &CEepromParam::setEepromSection, kEepromSection);
    std::uint16_t result = Result::Success;
    // This failure is only recorded, so the file-name check still runs and can log its own
    // message. Both paths end in the same code.
    if (eeprom->getEepromSize() != kEepromSize || eeprom->getEepromSection() != kEepromSection) {
        log(0, SEV_ERROR, msg::EepromSectionInvalid, LOG_FILE_ONLY);
        result = Result::EepromSectionInvalid;
    }
    // All three names are required whatever the push and pull flags say.
    if (!named(eeprom->getPushFilename()) || !named(eeprom->getPullFilename()) ||
        !named(eeprom->getEeUserDefinitionFile())) {
        log(0, SEV_ERROR, msg::EepromSectionFilesMissing, LOG_FILE_ONLY);
        return Result::EepromSectionInvalid;
    }
    return result;
}

std::uint16_t CUsbCommands::validateUsb()
{
    CFlashUsbParam* usb = config_->getUsbParam();
    // Both branches call setPid, so a PID from the INI is never kept.
    if (utility_ == nullptr || !utility_->getIntel()) {
        usb->setPid(maker::kUsbHidDefaultProductId);
    } else {
        // A scanner of the "PXA" family reports the product id of its model class.
        const char* modelClass = utility_->getClass();
        // This is the fallback when the class matches no listed entry, or is null. Class i maps to
        // product id i, and a later match overwrites an earlier one.
        std::uint16_t pid = maker::kUsbHidModelProductIds[2];
        for (std::size_t i = 0; i < std::size(maker::kUsbHidOwnProductIdClasses); ++i) {
            if (modelClass != nullptr && std::strcmp(modelClass, maker::kUsbHidOwnProductIdClasses[i]) == 0)
                pid = maker::kUsbHidModelProductIds[i];
        }
        usb->setPid(pid);
    }
    defaultTo(usb, &CFlashUsbParam::getQlxPid, &CFlashUsbParam::setQlxPid,
              static_cast<std::uint32_t>(maker::kUsbSerialProductId));
    defaultTo(usb, &CFlashUsbParam::getVid, &CFlashUsbParam::setVid, static_cast<std::uint32_t>(maker::kUsbVendorId));
    defaultTo(usb, &CFlashUsbParam::getUsage, &CFlashUsbParam::setUsage,
              static_cast<std::uint32_t>(CUsbParam::kPosUsage));
    defaultTo(usb, &CFlashUsbParam::getUsagePage, &CFlashUsbParam::setUsagePage,
              static_cast<std::uint32_t>(CUsbParam::kPosUsagePage));
    // After defaulting, each of the four fields must equal its default exactly. A nonzero value
    // that differs from the default fails here.
    if (usb->getQlxPid() != maker::kUsbSerialProductId || usb->getVid() != maker::kUsbVendorId ||
        usb->getUsage() != CUsbParam::kPosUsage || usb->getUsagePage() != CUsbParam::kPosUsagePage) {
        log(0, SEV_ERROR, msg::UsbSectionInvalid, LOG_FILE_ONLY);
        return Result::UsbSectionInvalid;
    }
    // The model gets no default, so the INI must give it.
    if (!named(usb->getModel())) {
        log(0, SEV_ERROR, msg::UsbModelMissing, LOG_FILE_ONLY);
        return Result::UsbSectionInvalid;
    }
    return Result::Success;
}

std::uint16_t CUsbCommands::validateMisc()
{
    const CMiscParam* misc = config_->getMiscParam();
    // The message wait is accepted from 5 to 180 inclusive and the trace level from 0 to 2. No
    // default is filled in here, so a message wait of 0 fails.
    if (misc->getMsgWait() < 5 || misc->getMsgWait() > 180 || misc->getTraceLevel() >= 3) {
        log(0, SEV_ERROR, msg::MiscSectionInvalid, LOG_FILE_ONLY);
        return Result::MiscSectionInvalid;
    }
    return Result::Success;
}

std::uint16_t CUsbCommands::validateFlash()
{
    CFlashParam* flash = currentFlashParam();
    if (flash == nullptr) {
        log(0, SEV_ERROR, msg::FlashSectionInvalid, LOG_FILE_ONLY);
        return Result::FlashSectionInvalid;
    }
    // Both file modes are forced on, whatever the INI said.
    flash->setPushFileMode(true);
    flash->setPullFileMode(true);
    using F = CFlashParam;
    // This default comes from the command set's own maxDataSize_. The value must not exceed the
    // update size.
    defaultTo(flash, &F::getMaxDataSize, &F::setMaxDataSize, maxDataSize_);
    defaultTo(flash, &F::getMaxUpdateSize, &F::setMaxUpdateSize, std::uint16_t{1024});
    defaultTo(flash, &F::getEraseByte, &F::setEraseByte, std::uint16_t{255});
    defaultTo(flash, &F::getFlashMsgWait, &F::setFlashMsgWait, std::uint16_t{30});
    defaultTo(flash, &F::getFlashModeWait, &F::setFlashModeWait, std::uint16_t{10});
    defaultTo(flash, &F::getFlashRetry, &F::setFlashRetry, std::uint16_t{10});
    defaultTo(flash, &F::getCrcTableSectionSize, &F::setCrcTableSectionSize, std::uint32_t{16384});
    defaultTo(flash, &F::getCrcWaitTime, &F::setCrcWaitTime, std::uint16_t{100});
    defaultTo(flash, &F::getEraseWaitTime, &F::setEraseWaitTime, std::uint16_t{100});
    defaultTo(flash, &F::getUpdateWaitTime, &F::setUpdateWaitTime, std::uint16_t{100});
    // The compression byte, the CRC table section and its offset default to 0, which they
    // already are when not given.
    const std::uint16_t update = flash->getMaxUpdateSize();
    // Example: an update size of 0 becomes 1024; then 1500 passes here as even and within
    // 1024..2048, and 1501 fails. The retry count is defaulted but not range-checked. The CRC and
    // wait fields must hold exactly the values they default to.
    const bool valid = update >= 1024 && update <= 2048 && flash->getMaxDataSize() <= update && update % 2 == 0 &&
                       flash->getEraseByte() == 255 && flash->getCompressionByte() == 0 &&
                       flash->getFlashModeWait() >= 10 && flash->getFlashMsgWait() >= 3 &&
                       flash->getFlashMsgWait() <= 30 && flash->getCrcTableSection() == 0 &&
                       flash->getCrcTableSectionOffset() == 0 && flash->getCrcTableSectionSize() == 16384 &&
                       flash->getCrcWaitTime() == 100 && flash->getEraseWaitTime() == 100 &&
                       flash->getUpdateWaitTime() == 100;
    if (!valid) {
        log(0, SEV_ERROR, msg::FlashSectionInvalid, LOG_FILE_ONLY);
        return Result::FlashSectionInvalid;
    }
    // Chunks start at multiples of MAXUPDATESIZE; a scanner that takes offsets in whole
    // blocks cannot be sent the second one unless the size is a multiple of the block.
    if (utility_ != nullptr && utility_->getIntel() && update % usbwire::kExtendedOffsetBlock != 0) {
        log(0, SEV_ERROR, msg::UpdateSizeNotWholeBlocks(update, usbwire::kExtendedOffsetBlock), LOG_FILE_ONLY);
        return Result::UpdateSizeNotAddressable;
    }
    return Result::Success;
}

std::uint16_t CUsbCommands::validateCombinations()
{
    const CFlashParam* flash = currentFlashParam();
    const CEepromParam* eeprom = currentEepromParam();
    // Either entry missing fails without a log entry.
    if (flash == nullptr || eeprom == nullptr)
        return Result::FlashSectionInvalid;
    if (flash->getPushFlag() && !flash->getPushFileMode()) {
        log(0, SEV_ERROR, msg::FlashPushModeOff, LOG_FILE_ONLY);
        return Result::FlashSectionInvalid;
    }
    if (!named(flash->getPushFilename()) || !named(flash->getPullFilename())) {
        log(0, SEV_ERROR, msg::FlashSectionFilesMissing, LOG_FILE_ONLY);
        return Result::FlashSectionInvalid;
    }
    if (flash->getPullFlag() && !flash->getPullFileMode()) {
        log(0, SEV_ERROR, msg::FlashPullModeOff, LOG_FILE_ONLY);
        return Result::FlashSectionInvalid;
    }
    const char* portType = config_->getCurrentComParam()->getPortType();
    // Only the first 7 characters are compared, so any port type starting "IBM-USB" matches. The
    // EEPROM push-mode check applies only to such ports, while the pull-mode check below applies
    // to every port.
    if (portType != nullptr && std::strncmp(portType, "IBM-USB", 7) == 0 && eeprom->getPushFlag() &&
        !eeprom->getPushFileMode()) {
        log(0, SEV_ERROR, msg::EepromPushModeOff, LOG_FILE_ONLY);
        return Result::IniInvalid;
    }
    const char* flashMap = config_->getFlashMap();
    // The entry is looked up by the flash map id, not through currentFlashParam. A null map is
    // looked up as "", which matches only an entry whose id is empty. When no entry is found, this
    // check passes.
    if (const CFlashParam* mapped = config_->getFlashParam(flashMap != nullptr ? flashMap : "");
        mapped != nullptr && mapped->getPushFlag() && mapped->getPullFlag()) {
        log(0, SEV_ERROR, msg::FlashPushAndPull, LOG_FILE_ONLY);
        return Result::IniInvalid;
    }
    if (eeprom->getPullFlag() && !eeprom->getPullFileMode()) {
        log(0, SEV_ERROR, msg::EepromPullModeOff, LOG_FILE_ONLY);
        return Result::IniInvalid;
    }
    // An EEPROM push and pull in the same run are rejected.
    if (eeprom->getPushFlag() && eeprom->getPullFlag()) {
        log(0, SEV_ERROR, msg::EepromPushAndPull, LOG_FILE_ONLY);
        return Result::IniInvalid;
    }
    return Result::Success;
}
