// Progress and report output of the transfer steps, their shared way into flash mode, and the
// descriptions of result codes. Progress reaches the log file only at TRACELEVEL 0, and the
// console only when verbose.
#include "engine/Result.h"
#include "engine/commands/Commands.h"
#include "engine/config/ParamObj.h"
#include "engine/run/RunHelpers.h"
#include "engine/util/SystemLogHandler.h"
#include "engine/config/ConfigParam.h"
#include "engine/run/Scanner.h"
#include "engine/util/ScanUtility.h"

namespace {

// Pairs a result code with the catalogue message id that describes it.
struct CodeDescription {
    std::uint16_t code;
    std::uint16_t messageId;
};

// Codes whose description is a message of another number.
constexpr CodeDescription kDescribedElsewhere[] = {
    {Result::UsbDeviceNotFound, msg::UsbDeviceNotFound.id},
    {Result::ScannerScaleReleaseNoAnswer, msg::ScannerScaleReleaseNoAnswer.id},
    {Result::ScannerScaleReleaseOnClosedLink, msg::ScannerScaleReleaseOnClosedLink.id},
    {Result::ScannerOnlyReleaseNoAnswer, msg::ScannerOnlyReleaseNoAnswer.id},
    {Result::ScannerOnlyReleaseOnClosedLink, msg::ScannerOnlyReleaseOnClosedLink.id},
    {Result::AnsweredByOlderReleaseOne, msg::AnsweredByOlderReleaseOne.id},
};
// Codes above 69 that are described by the message of the same number.
constexpr std::uint16_t kDescribedBySameNumber[] = {
    Result::RegistryEntryMissing, Result::NotInFlashMode,
    Result::ImageDoesNotFit,      Result::InconsistentIdentification,
    Result::ImageMalformed,       Result::EepromFilesDoNotFit,
    Result::InternalError,        Result::UpdateSizeNotAddressable,
};
// The message used for a code that no rule in getErrorDescription maps.
constexpr std::uint16_t kUnknownCodeMessage = msg::UnknownError.id;

// Descriptions for the codes a run can end with before the catalogue is usable: an INI
// that fails before its LANGUAGE line is read, or a catalogue that cannot be read. Without
// them the report would say nothing about what to mend.
struct BuiltInDescription {
    std::uint16_t code;
    const char* text;
};
// Read only when the catalogue lookup in getErrorDescription fails, and then only for the codes
// listed.
constexpr BuiltInDescription kBuiltInDescriptions[] = {
    {Result::FlashComInvalid, "qlxflash.ini: the [FLASH COM] section is wrong (see the log)"},
    {Result::CurrentComInvalid, "qlxflash.ini: the [CURRENT COM] section is wrong (see the log)"},
    {Result::FlashSectionInvalid, "qlxflash.ini: a [FLASHIDnn] section is wrong (see the log)"},
    {Result::EepromSectionInvalid, "qlxflash.ini: an [EEPROMIDnn] section is wrong (see the log)"},
    {Result::MiscSectionInvalid, "qlxflash.ini: the [MISC] section is wrong (see the log)"},
    {Result::UsbSectionInvalid, "qlxflash.ini: the [USB] section is wrong (see the log)"},
    {Result::CatalogueInvalid, "The message catalogue kvmsgs.xml is missing, unreadable or does not match kvmsgs.xsd"},
    {Result::CatalogueLanguageMissing, "The message catalogue has no texts for the LANGUAGE set in qlxflash.ini"},
};

} // namespace

// Progress goes to the log file only at trace level 0, and to the event log only when a command
// set exists and is verbose. The null test lets this run before createCommandSet.
void CScanner::logAndPrint(std::uint16_t level, const char* severity, const BoundMsg& message)
{
    if (configParam->getMiscParam()->getTraceLevel() == 0)
        scanUtility->writeAppLog(level, severity, message, LOG_FILE_ONLY);
    if (commands != nullptr && commands->isVerbose())
        scanUtility->writeEventLog(message);
}

void CScanner::logAndPrint(std::uint16_t level, const char* severity, const char* text)
{
    if (configParam->getMiscParam()->getTraceLevel() == 0)
        scanUtility->writeAppLog(level, severity, text, LOG_FILE_ONLY);
    if (commands != nullptr && commands->isVerbose())
        scanUtility->writeEventLog(text);
}

void CScanner::logAndPrint(std::uint16_t level, const char* severity, const std::string& text)
{
    logAndPrint(level, severity, text.c_str());
}

// Same conditions as logAndPrint, but writes through writeAppSameLog.
void CScanner::sameLogAndPrint(std::uint16_t level, const char* text)
{
    if (configParam->getMiscParam()->getTraceLevel() == 0)
        scanUtility->writeAppSameLog(level, text);
    if (commands != nullptr && commands->isVerbose())
        scanUtility->writeEventLog(text);
}

void CScanner::sameLogAndPrint(std::uint16_t level, const std::string& text)
{
    sameLogAndPrint(level, text.c_str());
}

void CScanner::sameLogAndPrint(std::uint16_t level, const BoundMsg& message)
{
    if (configParam->getMiscParam()->getTraceLevel() == 0)
        scanUtility->writeAppSameLog(level, message);
    if (commands != nullptr && commands->isVerbose())
        scanUtility->writeEventLog(message);
}

// Appends to description and does not replace it. The message id starts as UnknownError. Codes 1
// to 69 use their own number, and the two tables are checked after that and override it. So a code
// listed in kDescribedBySameNumber, such as InconsistentIdentification, keeps its own number, and
// any other unlisted code above 69 gets UnknownError.
void CScanner::getErrorDescription(std::uint16_t code, std::string& description)
{
    // Answered with a fixed text before any catalogue lookup.
    if (code == Result::IniNotOpened) {
        description += "Cannot open INI";
        return;
    }
    std::uint16_t id = kUnknownCodeMessage;
    if (code >= 1 && code <= 69)
        id = code;
    for (const CodeDescription& d : kDescribedElsewhere)
        if (d.code == code)
            id = d.messageId;
    for (std::uint16_t same : kDescribedBySameNumber)
        if (same == code)
            id = same;
    std::string text;
    // A nonzero return means no catalogue text. A listed code then takes its built-in text, and
    // any other code appends text as getMessage left it.
    if (scanUtility->getMessage(id, text) != 0) {
        for (const BuiltInDescription& d : kBuiltInDescriptions)
            if (d.code == code)
                text = d.text;
    }
    description += text;
}

void CScanner::announceOperation(const char* operation, const BoundMsg& logged, const BoundMsg& shown)
{
    // Slot 0 holds the event source and slot 1 the operation, so the event is logged with two
    // strings.
    systemLogHandler->setSysLogMsgs(0, run::kEventSource);
    systemLogHandler->setSysLogMsgs(1, operation);
    systemLogHandler->systemLog(EVENTTYPE_INFORMATION, EVENT_OPERATION_STARTED, 2);
    scanUtility->writeAppLog(0, SEV_INFORMATION, logged, LOG_FILE_ONLY);
    scanUtility->writeScreenLog(shown);
}

std::uint16_t CScanner::switchToFlashModeWhenAsked(CParamObj* param, bool fileMode, std::uint16_t modeWaitSeconds)
{
    // Nothing is sent outside file mode. Nothing is sent either when the port is not QLX-USB and
    // the scanner is already in flash mode. On QLX-USB in file mode the switch is always sent.
    if (!fileMode || (run::portTypeOf(configParam) != "QLX-USB" && commands->inFlashMode()))
        return Result::Success;
    // Seconds become milliseconds; a wait of 30 gives 30000.
    param->modeWaitTime = static_cast<std::uint32_t>(modeWaitSeconds) * 1000;
    // Whatever the answer, the scanner may have left normal operation: reset it at the end.
    resetOnExit = true;
    // The switch's code is returned unchanged, whether it succeeded or not.
    return commands->invokeCmd(SWITCH_TO_FLASH_MODE, param);
}

std::uint16_t CScanner::requireFlashMode()
{
    if (commands->inFlashMode())
        return Result::Success;
    // Logged to the file only; the caller's report shows the code.
    scanUtility->writeAppLog(0, SEV_ERROR, msg::NotInFlashMode, LOG_FILE_ONLY);
    return Result::NotInFlashMode;
}

std::uint16_t CScanner::enterFlashModeForTransfer(CParamObj* param, const CFlashParam& flash, bool fileMode)
{
    // Flash message wait in seconds, times 1000. It is set even when the switch is skipped or
    // fails.
    param->waitTime = static_cast<std::uint32_t>(flash.getFlashMsgWait()) * 1000;
    const std::uint16_t result = switchToFlashModeWhenAsked(param, fileMode, flash.getFlashModeWait());
    if (result != Result::Success)
        return result;
    // Flash mode is checked again after a successful switch. If the scanner is still not in flash
    // mode, NotInFlashMode is returned, and runSteps then skips the closing reset.
    return requireFlashMode();
}
