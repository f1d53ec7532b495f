// The -f, -m and -s queries: hunt for the port on which the scanner answers, ask with the
// newer command, fall back to the older query operation and, on a serial link, to the
// release-one identification that older scanners answer.
#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Result.h"
#include "engine/commands/Commands.h"
#include "engine/config/ConfigParam.h"
#include "engine/config/ParamObj.h"
#include "engine/run/ReleaseOneReply.h"
#include "engine/run/Scanner.h"
#include "engine/util/ScanUtility.h"
#include "maker/MakerIds.h"

namespace {

constexpr std::size_t kReplyBufferSize = 1000;
constexpr std::size_t kDecodeBufferSize = 40;

// Copies at most count bytes of a reply into a text buffer, always zero-terminated.
void copyText(char* target, std::size_t targetSize, const char* source, std::size_t count)
{
    const std::size_t length = std::min({strnlen(source, count), count, targetSize - 1});
    std::memcpy(target, source, length);
    target[length] = '\0';
}

// The fields of a text split at any of the separators, empty fields skipped.
std::vector<std::string> splitFields(const std::string& text, char separator)
{
    std::vector<std::string> fields;
    std::string field;
    for (char c : text) {
        if (c == separator) {
            if (!field.empty())
                fields.push_back(field);
            field.clear();
        } else {
            field += c;
        }
    }
    if (!field.empty())
        fields.push_back(field);
    return fields;
}

// An answer from the newer query, the older query operation or the release-one identification.
bool answered(std::uint16_t result)
{
    return result == Result::Success || result == Result::AnsweredByOlderIdentification ||
           result == Result::AnsweredByOlderReleaseOne;
}

} // namespace

std::uint16_t CScanner::processQuery(CParamObj* param, REQUEST_TYPE type)
{
    std::array<char, 10> modelText{};
    firmwareNumber.fill(0);
    serialNumber.fill(0);

    char* target = firmwareNumber.data();
    std::size_t targetSize = firmwareNumber.size();
    if (type == REQUEST_MODEL_CLASS) {
        target = modelText.data();
        targetSize = modelText.size();
    } else if (type == REQUEST_SERIAL_NUMBER_QUERY) {
        target = serialNumber.data();
        targetSize = serialNumber.size();
    }

    std::uint16_t result = Result::LinkNotOpened;
    const std::string portType = configParam->getCurrentComParam()->getPortType() != nullptr
                                     ? configParam->getCurrentComParam()->getPortType()
                                     : "";
    if (portType == "IBM-USB") {
        result = commands->initCurrentCom(configParam, scanUtility, 0);
        if (result == Result::Success)
            result = askIdentification(param, type, target, targetSize, false);
    } else {
        result = huntQueryPort(param, type, portType == "QLX-USB", target, targetSize);
    }
    return reportQueryAnswer(type, result, target);
}

// One query on an open link. With stopOnInconsistent, 353 (two differing readings) is passed
// back as it is instead of trying the older query operation.
std::uint16_t CScanner::askIdentification(CParamObj* param, REQUEST_TYPE type, char* target, std::size_t targetSize,
                                          bool stopOnInconsistent)
{
    std::uint16_t r = 0;
    switch (type) {
    case REQUEST_FIRMWARE_NUMBER:
        r = commands->invokeCmd(REQUEST_PART_NUMBER, param);
        if (stopOnInconsistent && r == Result::InconsistentIdentification)
            break;
        if (r != Result::Success)
            r = commands->queryFirmwareVersion(param, target, targetSize);
        break;
    case REQUEST_MODEL_CLASS:
        r = commands->invokeCmd(REQUEST_CLASS_MODEL, param);
        if (stopOnInconsistent && r == Result::InconsistentIdentification)
            break;
        if (r == Result::Success)
            copyText(target, targetSize, param->text(), 9);
        else
            r = commands->queryScannerModel(param, target, targetSize);
        break;
    case REQUEST_SERIAL_NUMBER_QUERY:
        r = commands->invokeCmd(REQUEST_SERIAL_NUMBER, param);
        if (stopOnInconsistent && r == Result::InconsistentIdentification)
            break;
        if (r == Result::Success)
            copyText(target, targetSize, param->text(), 11);
        else
            r = commands->querySerialNumber(param, target, targetSize);
        break;
    }
    return r;
}

// The configured port first, then the discovered ones until one answers: every round either
// tries a new port or stops, so the hunt ends with the list. On the maker's USB link the
// virtual port is searched for instead, and the first round that fails ends the hunt.
std::uint16_t CScanner::huntQueryPort(CParamObj* param, REQUEST_TYPE type, bool qlxUsb, char*& target,
                                      std::size_t& targetSize)
{
    std::uint16_t result = Result::LinkNotOpened;
    const int configured = configParam->getCurrentComParam()->getComPort();
    int tried = configured;
    int next = 0;
    if (configured != 0) {
        result = commands->initCurrentCom(configParam, scanUtility, configured);
        if (result == Result::Success)
            commands->CheckFlashStatus();
    }
    for (;;) {
        if (result != Result::Success && !openNextQueryPort(qlxUsb, configured, tried, next, result))
            break;
        if (result == Result::Success) {
            bool stopped = false;
            result = queryOpenPort(param, type, target, targetSize, stopped);
            if (stopped)
                return result;
            if (answered(result)) {
                configParam->getCurrentComParam()->setActualPortUsed(static_cast<std::uint16_t>(tried));
                scanUtility->writeAppLog(0, SEV_INFORMATION, msg::ScannerFoundOnComPort(tried), LOG_SCREEN_AND_FILE);
                break;
            }
        }
        if (result != Result::Success && qlxUsb)
            break;
    }
    return result;
}

// After a failed round: closes the link and opens the next port of the hunt (tried). False
// when there is none left; result then holds the code the hunt ends with.
bool CScanner::openNextQueryPort(bool qlxUsb, int configured, int& tried, int& next, std::uint16_t& result)
{
    commands->close();
    if (!qlxUsb) {
        if (next >= comPortCount || next >= static_cast<int>(comPorts.size()))
            return false;
        tried = comPorts[next++];
        if (tried != 0 && tried != configured) {
            configParam->getCurrentComParam()->setActualPortUsed(static_cast<std::uint16_t>(tried));
            result = commands->initCurrentCom(configParam, scanUtility, tried);
        }
        return true;
    }
    int found = 0;
    const std::uint16_t search = scanUtility->getVirtualPort(&found);
    if (search != 0) {
        result = search;
        return false;
    }
    if (found == 0 || found == tried)
        return false;
    configParam->getCurrentComParam()->setActualPortUsed(static_cast<std::uint16_t>(found));
    tried = found;
    result = commands->initCurrentCom(configParam, scanUtility, found);
    return true;
}

// The query on the port just opened; when the scanner does not know it, the release-one
// identification, whose answer is a firmware number (target then points to firmwareNumber).
// stopped is set on 353, which ends the hunt.
std::uint16_t CScanner::queryOpenPort(CParamObj* param, REQUEST_TYPE type, char*& target, std::size_t& targetSize,
                                      bool& stopped)
{
    std::uint16_t result = askIdentification(param, type, target, targetSize, true);
    stopped = result == Result::InconsistentIdentification;
    if (stopped || result == Result::Success || result == Result::AnsweredByOlderIdentification)
        return result;
    target = firmwareNumber.data();
    targetSize = firmwareNumber.size();
    result = attemptReleaseOneCmd(param, RELEASE_ONE_SCANNER_SCALE, target, targetSize);
    if (!answered(result))
        result = attemptReleaseOneCmd(param, RELEASE_ONE_SCANNER_ONLY, target, targetSize);
    return result;
}

// Shows and logs the answer found in target; a full answer to the newer query becomes
// QueryAnswered, every other code is passed on.
std::uint16_t CScanner::reportQueryAnswer(REQUEST_TYPE type, std::uint16_t result, const char* target)
{
    if (!answered(result))
        return result;
    Msg<const char*> format = msg::SerialNumber;
    if (type == REQUEST_MODEL_CLASS)
        format = result == Result::Success ? msg::ModelClassNumber : msg::ModelClassFromOlderIdentification;
    else if (type == REQUEST_FIRMWARE_NUMBER)
        format = msg::FirmwareNumber;
    else if (target == firmwareNumber.data())
        format = msg::FirmwareNumber; // the release-one identification gave a firmware number, not a serial number
    if (result == Result::Success)
        result = Result::QueryAnswered;
    if (target[0] != '\0')
        scanUtility->writeAppLog(0, SEV_INFORMATION, format(target), LOG_SCREEN_AND_FILE);
    return result;
}

std::uint16_t CScanner::attemptReleaseOneCmd(CParamObj* param, std::uint16_t command, char* output,
                                             std::size_t outputSize)
{
    scanUtility->writeAppLog(0, SEV_INFORMATION,
                             command == RELEASE_ONE_SCANNER_SCALE ? BoundMsg(msg::TryingScannerScaleRelease)
                                                                  : BoundMsg(msg::TryingScannerOnlyRelease),
                             LOG_FILE_ONLY);
    param->data.assign(kReplyBufferSize, 0);
    std::uint16_t result = commands->invokeCmd(static_cast<COMMANDS>(command), param);
    if (result != Result::Success) {
        scanUtility->writeAppLog(0, SEV_ERROR, msg::ReleaseOneFailed, LOG_FILE_ONLY);
        return result;
    }

    // The reply is at most a few dozen bytes in a zeroed buffer, so it reads as a text.
    const ReleaseOneReply decoded =
        decodeReleaseOneReply(std::string_view(param->text(), strnlen(param->text(), param->data.size())),
                              kDecodeBufferSize);
    result = decoded.result;
    if (result == Result::AnsweredByOlderReleaseOne && !decoded.decodedOlder)
        return result; // the older layout without a number between '=' signs
    if (decoded.decodedOlder)
        scanUtility->writeAppLog(0, SEV_INFORMATION, msg::PartNumberFromOlderReleaseOne, LOG_FILE_ONLY);
    const std::string& text = decoded.text;
    copyText(output, outputSize, text.c_str(), text.size());
    param->data.assign(kReplyBufferSize, 0);
    std::memcpy(param->data.data(), output, strnlen(output, outputSize));
    return result;
}

std::uint16_t CScanner::attemptOlderCommand(CParamObj* param)
{
    scanUtility->writeAppLog(0, SEV_INFORMATION, msg::TryingConfigurationIdentification, LOG_FILE_ONLY);
    param->data.assign(kReplyBufferSize, 0);
    std::uint16_t result = commands->invokeCmd(REQUEST_CONFIGURATION, param);
    if (result != Result::Success) {
        scanUtility->writeAppLog(0, SEV_ERROR, msg::ConfigurationIdentificationFailed, LOG_FILE_ONLY);
        return result;
    }
    const std::vector<std::string> fields =
        splitFields(std::string(param->text(), strnlen(param->text(), param->data.size())), ',');
    if (fields.size() >= 5) {
        scanUtility->writeAppLog(0, SEV_INFORMATION, msg::FirmwareNumber(fields[4].c_str()), LOG_SCREEN_AND_FILE);
        scanUtility->writeAppLog(0, SEV_INFORMATION,
                                 msg::OlderGenerationFirmware(static_cast<unsigned>(maker::kLegacyFirmwareNumber)),
                                 LOG_SCREEN_AND_FILE);
        result = Result::AnsweredByOlderIdentification;
    }
    return result;
}
