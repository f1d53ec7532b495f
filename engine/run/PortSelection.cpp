// Connection: find the port on which the scanner answers, open the command set on it,
// check the part-id reply, take the scanner's ids into the configuration, check that the
// INI has sections for them, validate the configuration and read the serial and
// firmware numbers. The milestones go to the event log.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/Result.h"
#include "engine/commands/Commands.h"
#include "engine/config/ConfigParam.h"
#include "engine/config/ParamObj.h"
#include "engine/run/Scanner.h"
#include "engine/util/MessageFormat.h"
#include "engine/util/ScanUtility.h"
#include "engine/util/SystemLogHandler.h"
#include "platform/clock.h"
#include "ports/rs232/PortsInUse.h"

namespace {

// Slot 0 of every event logged in this file.
constexpr const char* kSource = "QLXKVFlash";
// The part-id reply buffer; it is reset to this size again before the serial and part number
// requests.
constexpr std::size_t kIdBufferSize = 1000;
// Stored as modeWaitTime; openQlxUsbPort sleeps this long after a configured port fails to open,
// before looking for a virtual port.
constexpr std::uint32_t kVirtualPortPause = 5000;

// Success and both answered codes end a port hunt; any other code moves on to the next port.
bool identifiedOrAnswered(std::uint16_t result)
{
    return result == Result::Success || result == Result::AnsweredByOlderIdentification ||
           result == Result::AnsweredByOlderReleaseOne;
}

// Two uppercase hex digits, so 10 gives "0A".
std::string hexByte(std::uint8_t value)
{
    return formatText("%.2X", static_cast<unsigned>(value));
}

// Maps null to "" so the comparisons and formatting below never dereference null.
std::string textOrEmpty(const char* text)
{
    return text != nullptr ? text : "";
}

} // namespace

// The sequence is fixed: open a port by type, log it, parse the ids from the reply, require INI
// sections for both maps, validate, and then, outside flash mode, read serial and part numbers.
// The value returned is the last step's result.
std::uint16_t CScanner::initialize()
{
    CParamObj param;
    param.data.assign(kIdBufferSize, 0);
    param.modeWaitTime = kVirtualPortPause;

    const std::string portType = textOrEmpty(configParam->getCurrentComParam()->getPortType());
    std::uint16_t result = Result::Success;
    if (portType == "RS-232")
        result = openRs232Port(&param);
    else if (portType == "QLX-USB")
        result = openQlxUsbPort(&param);
    else
        result = openIbmUsbPort(&param);

    // This is set before the result is checked, so it holds even when opening failed.
    resetOnExit = commands->inFlashMode();
    if (result != Result::Success) {
        if (result == Result::InconsistentIdentification)
            configParam->setErrorReply(hexByte(param.data[portType == "IBM-USB" ? 4 : 0]).c_str());
        return result;
    }

    systemLogInfo();
    // The flash and EEPROM maps read below come from the ids parsed out of these raw reply bytes.
    result = commands->parseIds(param.data.data());
    if (result != Result::Success)
        return result;

    systemLogIds();
    const char* flashMap = configParam->getFlashMap();
    const char* eepromMap = configParam->getEepromMap();
    CFlashParam* flashParam = configParam->getFlashParam(flashMap != nullptr ? flashMap : "");
    if (flashParam == nullptr) {
        scanUtility->writeAppLog(0, SEV_ERROR, msg::NoFlashSectionForMap, LOG_FILE_ONLY);
        return Result::NoSectionForMap;
    }
    if (configParam->getEepromParam(eepromMap != nullptr ? eepromMap : "") == nullptr) {
        scanUtility->writeAppLog(0, SEV_ERROR, msg::NoEepromSectionForMap, LOG_FILE_ONLY);
        return Result::NoSectionForMap;
    }

    result = commands->validateConfig();
    if (result != Result::Success)
        return result;
    commands->setMaxDataSize(flashParam->getMaxDataSize());
    param.data.assign(kIdBufferSize, 0);
    // The configured value is scaled by 1000, so 3 becomes 3000.
    param.waitTime = static_cast<std::uint32_t>(flashParam->getFlashMsgWait()) * 1000;

    // In flash mode nothing is requested, and the Success from validateConfig is returned.
    if (!commands->inFlashMode()) {
        result = commands->invokeCmd(REQUEST_SERIAL_NUMBER, &param);
        // A failed serial request is neither logged nor fatal; its code is overwritten by the part
        // number request.
        if (result == Result::Success)
            scanUtility->writeAppLog(0, SEV_INFORMATION, msg::SerialNumber(param.text()), LOG_SCREEN_AND_FILE);

        // Clears the first 12 bytes so the part-number text does not run into what is left of the
        // serial reply.
        std::fill_n(param.data.begin(), 12, 0);
        result = commands->invokeCmd(REQUEST_PART_NUMBER, &param);
        if (result == Result::Success) {
            // The firmware number holds 11 characters; a longer reply is cut, never overrun.
            firmwareNumber.fill(0);
            // strnlen stops at the buffer end if no terminator came. The min keeps the array's
            // last byte zero, so a reply longer than size minus one characters is cut to that
            // length.
            const std::size_t length = strnlen(param.text(), param.data.size());
            std::memcpy(firmwareNumber.data(), param.text(), std::min(length, firmwareNumber.size() - 1));
            systemLogPartNumber();
        } else {
            // A failed part-number request closes the link, and its code is returned.
            commands->close();
        }
    }
    return result;
}

// The check runs whatever result came in, so a map byte above 0x03 replaces even a failure code. A
// buffer too short to hold mapByte passes through unchanged.
std::uint16_t CScanner::partIdCheck(CParamObj* param, std::uint16_t result, std::size_t mapByte)
{
    // Only flash maps 00 to 03 exist; anything else is an inconsistent identification.
    if (param->data.size() > mapByte && param->data[mapByte] > 0x03)
        return Result::InconsistentIdentification;
    return result;
}

std::uint16_t CScanner::openRs232Port(CParamObj* param)
{
    // Zero means no port is configured, so the hunt starts directly.
    const int configured = configParam->getCurrentComParam()->getComPort();
    std::uint16_t result = Result::Success;
    // This tells "no port tried" apart from "every port failed".
    bool attempted = false;
    // A port that another program holds is never waited on: the hunt says so and goes on.
    const auto skippedWhenInUse = [this](int port) {
        const std::vector<int> inUse = rs232::comPortsFoundInUse();
        if (std::find(inUse.begin(), inUse.end(), port) != inUse.end())
            scanUtility->writeAppLog(0, SEV_WARNING,
                                     formatText("COM%d is in use by another program; it is skipped.\n", port),
                                     LOG_FILE_ONLY);
    };
    if (configured != 0) {
        attempted = true;
        result = openRs232PortProcess(param, configured);
        if (identifiedOrAnswered(result))
            return result;
        skippedWhenInUse(configured);
    }
    // The link is closed before the hunt, whether or not a configured port was tried.
    commands->close();
    // The loop is bounded by both the count and the vector size. The configured port is skipped
    // because it was already tried.
    for (int i = 0; i < comPortCount && i < static_cast<int>(comPorts.size()); ++i) {
        if (comPorts[i] == configured)
            continue;
        attempted = true;
        result = openRs232PortProcess(param, comPorts[i]);
        if (identifiedOrAnswered(result))
            return result;
        skippedWhenInUse(comPorts[i]);
        // Each failed port is closed so the next initialize starts from a closed link.
        commands->close();
    }
    if (!attempted) {
        // Nothing to talk to: going on would identify a scanner from an empty reply.
        scanUtility->writeAppLog(0, SEV_ERROR,
                                 "No COM port to try: COMPORT is 0 and no COM port was found on this machine.",
                                 LOG_SCREEN_AND_FILE);
        return Result::LinkNotOpened;
    }
    // The last port's failure code.
    return result;
}

std::uint16_t CScanner::openRs232PortProcess(CParamObj* param, int comPort)
{
    std::uint16_t result = commands->initialize(configParam, scanUtility, comPort);
    // waitTime is set even when initialize failed.
    param->waitTime = static_cast<std::uint32_t>(configParam->getMiscParam()->getMsgWait()) * 1000;
    if (result == Result::Success) {
        result = commands->invokeCmd(REQUEST_PART_ID, param);
        result = partIdCheck(param, result, 0);
    }
    // Only full Success records the port; the two answered codes do not.
    if (result == Result::Success)
        configParam->getCurrentComParam()->setActualPortUsed(static_cast<std::uint16_t>(comPort));
    return result;
}

std::uint16_t CScanner::openQlxUsbPort(CParamObj* param)
{
    const int configured = configParam->getCurrentComParam()->getComPort();
    // With no configured port, the port is looked up directly.
    if (configured == 0)
        return openQlxUsbPortProcess(param);

    std::uint16_t result = commands->initialize(configParam, scanUtility, configured);
    if (result == Result::Success) {
        param->waitTime = static_cast<std::uint32_t>(configParam->getMiscParam()->getMsgWait()) * 1000;
        result = commands->invokeCmd(REQUEST_PART_ID, param);
        result = partIdCheck(param, result, 0);
        // The event names the port in use, so the configured port is recorded as used.
        if (result == Result::Success)
            configParam->getCurrentComParam()->setActualPortUsed(static_cast<std::uint16_t>(configured));
        // Once the configured port opens, its part-id result is final, with no fallback to a
        // virtual port.
        return result;
    }
    commands->close();
    // Waits modeWaitTime, 5000 as set in initialize, before the virtual-port lookup.
    platform::sleepMs(param->modeWaitTime);
    return openQlxUsbPortProcess(param);
}

std::uint16_t CScanner::openQlxUsbPortProcess(CParamObj* param)
{
    int port = 0;
    std::uint16_t result = scanUtility->getVirtualPort(&port);
    if (result != Result::Success)
        return result;
    // The port is recorded before initialize, so it stays set even if opening fails.
    configParam->getCurrentComParam()->setActualPortUsed(static_cast<std::uint16_t>(port));
    result = commands->initialize(configParam, scanUtility, port);
    if (result != Result::Success)
        return result;
    param->waitTime = static_cast<std::uint32_t>(configParam->getMiscParam()->getMsgWait()) * 1000;
    result = commands->invokeCmd(REQUEST_PART_ID, param);
    result = partIdCheck(param, result, 0);
    // The found-on-port message also appears for the two answered codes.
    if (identifiedOrAnswered(result))
        scanUtility->writeAppLog(0, SEV_INFORMATION, msg::ScannerFoundOnComPort(port), LOG_SCREEN_AND_FILE);
    return result;
}

std::uint16_t CScanner::openIbmUsbPort(CParamObj* param)
{
    // Port 0 is passed because the HID link has no COM port.
    std::uint16_t result = commands->initialize(configParam, scanUtility, 0);
    if (result != Result::Success)
        return result;
    param->waitTime = static_cast<std::uint32_t>(configParam->getMiscParam()->getMsgWait()) * 1000;
    result = commands->invokeCmd(REQUEST_PART_ID, param);
    // The HID reply keeps its four-byte status in front of the identification.
    return partIdCheck(param, result, 4);
}

void CScanner::systemLogInfo()
{
    const std::string portType = textOrEmpty(configParam->getCurrentComParam()->getPortType());
    std::string detail;
    if (portType == "RS-232") {
        // In flash mode the flash link settings are reported; otherwise the current ones are.
        const int port = configParam->getCurrentComParam()->getActualPortUsed();
        if (commands->inFlashMode()) {
            const CFlashComParam* com = configParam->getFlashComParam();
            detail = formatText(" ComPort=%d, BaudRate=%d, DataBits=%d, StopBits=%d, Parity=%s, SwFlow=%s", port,
                                com->getBaud(), com->getDataBits(), com->getStopBits(),
                                textOrEmpty(com->getParity()).c_str(), textOrEmpty(com->getSwFlow()).c_str());
        } else {
            const CCurrentComParam* com = configParam->getCurrentComParam();
            detail = formatText(" ComPort=%d, BaudRate=%d, DataBits=%d, StopBits=%d, Parity=%s, SwFlow=%s", port,
                                com->getBaud(), com->getDataBits(), com->getStopBits(),
                                textOrEmpty(com->getParity()).c_str(), textOrEmpty(com->getSwFlow()).c_str());
        }
    } else if (portType == "QLX-USB") {
        detail = formatText(" ComPort=%d", configParam->getCurrentComParam()->getActualPortUsed());
    } else {
        const CFlashUsbParam* usb = configParam->getUsbParam();
        detail = formatText(" PID=0x%.4X, VID=0x%.4X, UsagePage=0x%.4X, Usage=0x%.4X", usb->getPid(), usb->getVid(),
                            usb->getUsagePage(), usb->getUsage());
    }
    // Slots 0 to 2 are filled before systemLog is called with a count of 3.
    systemLogHandler->setSysLogMsgs(0, kSource);
    systemLogHandler->setSysLogMsgs(1, portType.c_str());
    systemLogHandler->setSysLogMsgs(2, detail.c_str());
    systemLogHandler->systemLog(EVENTTYPE_INFORMATION, EVENT_PORT_IN_USE, 3);
}

// Six slots: source, both maps, both versions and the reserved number.
void CScanner::systemLogIds()
{
    systemLogHandler->setSysLogMsgs(0, kSource);
    systemLogHandler->setSysLogMsgs(1, configParam->getFlashMap());
    systemLogHandler->setSysLogMsgs(2, configParam->getEepromMap());
    systemLogHandler->setSysLogMsgs(3, configParam->getFlashVersion());
    systemLogHandler->setSysLogMsgs(4, configParam->getEepromVersion());
    systemLogHandler->setSysLogMsgs(5, configParam->getReservedNumber());
    systemLogHandler->systemLog(EVENTTYPE_INFORMATION, EVENT_SCANNER_IDS, 6);
}

void CScanner::systemLogPartNumber()
{
    systemLogHandler->setSysLogMsgs(0, kSource);
    // The text copied in initialize, which is always zero-terminated.
    systemLogHandler->setSysLogMsgs(1, firmwareNumber.data());
    systemLogHandler->systemLog(EVENTTYPE_INFORMATION, EVENT_FIRMWARE_NUMBER, 2);
}
