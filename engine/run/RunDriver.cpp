// The run: creation of the run's objects, the command line, the step sequence, the closing
// reset and the one report of the outcome (console, log file, event log).
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <strings.h>

#include "engine/Result.h"
#include "engine/commands/SerialCommands.h"
#include "engine/commands/UsbCommands.h"
#include "engine/config/ConfigParam.h"
#include "engine/config/ParamObj.h"
#include "engine/run/Scanner.h"
#include "engine/util/BuildInfo.h"
#include "engine/util/MessageFormat.h"
#include "engine/util/ScanUtility.h"
#include "engine/util/SystemLogHandler.h"
#include "platform/clock.h"
#include "platform/inputfile.h"
#include "ports/rs232/PortsInUse.h"

namespace {

constexpr const char* kSource = "QLXKVFlash";
constexpr const char* kIniFile = "qlxflash.ini";
constexpr const char* kGuiSideFile = "dummy.txt";
constexpr std::size_t kRunBufferSize = 1000;

// The GUI marker: "-g" in either case, and nothing longer.
bool isGuiMarker(const char* arg)
{
    return strncasecmp(arg, "-g", 3) == 0;
}

} // namespace

CScanner::CScanner() = default;

CScanner::~CScanner()
{
    delete configParam;
    configParam = nullptr;
    delete scanUtility;
    scanUtility = nullptr;
    delete commands;
    commands = nullptr;
    delete systemLogHandler;
    systemLogHandler = nullptr;
}

CScanner& CScanner::operator=(const CScanner& other) = default;

std::uint16_t CScanner::flash(int argc, char* argv[])
{
    createRunObjects();

    CParamObj runParam;
    runParam.data.assign(kRunBufferSize, 0);
    runParam.waitTime = 3000;

    std::uint16_t result = Result::Success;
    // Whatever escapes a step (memory running out on a huge input, above all) ends the run
    // here, reported like any failure, instead of killing the program on a signal.
    try {
        result = validateRun(argc, argv);
        if (result == Result::Success)
            result = createCommandSet();
        if (result == Result::Success)
            result = runSteps(argc, argv, &runParam);
    } catch (const std::bad_alloc&) {
        result = Result::OutOfMemory;
    } catch (const std::exception& error) {
        scanUtility->writeAppLog(0, SEV_ERROR, formatText("%s\n", error.what()), LOG_FILE_ONLY);
        result = Result::InternalError;
    }
    return reportOutcome(result);
}

void CScanner::createRunObjects()
{
    // flash serves one run; objects of an earlier call are released rather than leaked.
    delete configParam;
    delete scanUtility;
    delete systemLogHandler;
    configParam = new CConfigParam();
    scanUtility = new CScanUtility(configParam);
    systemLogHandler = new CSystemLogHandler(scanUtility);
}

// The GUI marker (the last of at least two options), then checkingAndValidation.
std::uint16_t CScanner::validateRun(int argc, char* argv[])
{
    if (argc - 1 >= 2) {
        if (isGuiMarker(argv[argc - 1])) {
            configParam->setGUIOption(true);
            // Whatever is there goes, a dangling link or a named pipe included: the side file
            // is appended to by name all run long and must be a new, plain file.
            if (platform::nameTaken(kGuiSideFile)) {
                const bool deleted = std::remove(kGuiSideFile) == 0;
                const std::uint16_t result = checkingAndValidation(argc, argv);
                if (deleted)
                    scanUtility->writeAppLog(0, SEV_INFORMATION, "Successfully deleted dummy file for DovarIVA\n",
                                             LOG_FILE_ONLY);
                else
                    scanUtility->writeAppLog(0, SEV_ERROR, "Error deleting dummy file for DovarIVA\n", LOG_FILE_ONLY);
                return result;
            }
        } else {
            configParam->setGUIOption(false);
        }
    }
    return checkingAndValidation(argc, argv);
}

// The command set for the INI file's port type; on RS-232 also the list of COM ports.
std::uint16_t CScanner::createCommandSet()
{
    delete commands;
    commands = nullptr;
    const char* portType = configParam->getCurrentComParam()->getPortType();
    const std::string type = portType != nullptr ? portType : "";
    if (type == "RS-232") {
        commands = new CSerialCommands();
        comPorts.fill(0);
        comPortCount = 0;
        const std::uint16_t result = scanUtility->getComPorts(comPorts.data(), &comPortCount);
        // The count is shown as a 22-byte text would hold it.
        std::string line = formatText("Number of ComPorts %d ", comPortCount);
        if (line.size() > 21)
            line.resize(21);
        scanUtility->writeScreenLog(line.c_str());
        return result;
    }
    if (type == "QLX-USB") {
        commands = new CSerialCommands();
        return Result::Success;
    }
    if (type == "IBM-USB") {
        commands = new CUsbCommands();
        return Result::Success;
    }
    scanUtility->writeAppLog(0, SEV_ERROR, msg::UnknownPortTypeLogged, LOG_FILE_ONLY);
    return Result::UnknownPortType;
}

// The option, then each transfer step while the ones before succeeded, then the closing reset.
std::uint16_t CScanner::runSteps(int argc, char* argv[], CParamObj* runParam)
{
    std::uint16_t result = Result::Success;
    if (argc - 1 >= 1)
        result = processCommandLineOptions(argv, runParam);
    if (result == Result::Success)
        result = initialize();
    if (result == Result::Success)
        result = readEeprom();
    if (result == Result::Success)
        result = readFlash();
    if (result == Result::Success)
        result = writeFlash();
    if (result == Result::Success)
        result = writeEeprom();
    if (resetOnExit && result != Result::NotInFlashMode && commands != nullptr)
        commands->invokeCmd(RESET, runParam);
    return result;
}

// The one report of the run's outcome; returns the run's result code.
std::uint16_t CScanner::reportOutcome(std::uint16_t result)
{
    if (result == Result::UnknownOption || result == Result::HelpShown) {
        result = Result::Success;
    } else if (result == Result::QueryAnswered || result == Result::Success) {
        result = Result::Success;
        successAction();
    } else {
        failedAction(result);
    }
    return result;
}

std::uint16_t CScanner::checkingAndValidation(int argc, char* argv[])
{
    systemLogHandler->setSysLogMsgs(0, kSource);
    systemLogHandler->systemLog(EVENTTYPE_INFORMATION, EVENT_RUN_STARTED, 1);

    scanUtility->writeScreenLog((std::string("Version      : ") + buildinfo::kVersion).c_str());
    scanUtility->writeScreenLog("Build Date   : ", buildinfo::buildDate());
    scanUtility->writeScreenLog((std::string("Build Number : ") + buildinfo::kBuildNumber).c_str());
    scanUtility->writeScreenLog(std::string(41, '*').c_str());

    std::uint16_t result = scanUtility->processIniFile(kIniFile, configParam);
    if (result == Result::Success) {
        scanUtility->writeScreenLog(msg::IniRead);
        scanUtility->writeAppLog(0, SEV_INFORMATION, msg::CatalogueInUse(scanUtility->catalogueFile().c_str()),
                                 LOG_FILE_ONLY);
        scanUtility->writeAppSameLog(0, "\n");
    } else
        scanUtility->writeScreenLog("Failed while Processing QLXKVFlash.ini File");

    // Shortened pauses are a test setting; left on a workshop PC they would cut every
    // settle time and mode wait without a word.
    if (const unsigned scale = platform::sleepScalePercent(); result == Result::Success && scale < 100)
        scanUtility->writeAppLog(0, SEV_WARNING, msg::SleepScaleInEffect(scale), LOG_SCREEN_AND_FILE);

    if (argc >= 2 && std::strcmp(argv[1], "-h") == 0 && result == Result::Success) {
        printHelpOnScreen();
        result = Result::HelpShown;
    }
    return result;
}

std::uint16_t CScanner::processCommandLineOptions(char* argv[], CParamObj* param)
{
    const char* option = argv[1];
    if (std::strcmp(option, "-h") == 0)
        return Result::HelpShown;
    if (std::strcmp(option, "-f") == 0)
        return processQuery(param, REQUEST_FIRMWARE_NUMBER);
    if (std::strcmp(option, "-m") == 0)
        return processQuery(param, REQUEST_MODEL_CLASS);
    if (std::strcmp(option, "-s") == 0)
        return processQuery(param, REQUEST_SERIAL_NUMBER_QUERY);
    if (std::strcmp(option, "-v") == 0) {
        commands->setVerbose(true);
        return Result::Success;
    }
    scanUtility->writeAppLog(0, SEV_ERROR, msg::UnknownOptionLogged, LOG_SCREEN_AND_FILE);
    return Result::UnknownOption;
}

void CScanner::printHelpOnScreen()
{
    for (const BoundMsg& line : {BoundMsg(msg::HelpUsage), BoundMsg(msg::HelpWithoutOption), BoundMsg(msg::HelpOptionH),
                                 BoundMsg(msg::HelpOptionF), BoundMsg(msg::HelpOptionM), BoundMsg(msg::HelpOptionS),
                                 BoundMsg(msg::HelpOptionV)})
        scanUtility->writeScreenLog(line);
}

void CScanner::successAction()
{
    systemLogHandler->setSysLogMsgs(0, kSource);
    systemLogHandler->systemLog(EVENTTYPE_INFORMATION, EVENT_RUN_SUCCEEDED, 1);

    if (eepromRead)
        scanUtility->writeAppLog(0, SEV_INFORMATION, msg::EepromPulled, LOG_FILE_ONLY);
    if (flashRead)
        scanUtility->writeAppLog(0, SEV_INFORMATION, msg::FlashPulled, LOG_FILE_ONLY);
    if (flashWritten)
        scanUtility->writeAppLog(0, SEV_INFORMATION, msg::FirmwareUpdated, LOG_FILE_ONLY);
    if (eepromWritten)
        scanUtility->writeAppLog(0, SEV_INFORMATION, msg::EepromPushed, LOG_FILE_ONLY);
    if (commands != nullptr)
        commands->close();
    if (!flashWritten && !eepromWritten)
        scanUtility->writeAppLog(0, SEV_INFORMATION, msg::NothingWritten, LOG_FILE_ONLY);
    scanUtility->writeAppLog(0, SEV_INFORMATION, msg::RunSucceeded, LOG_SCREEN_AND_FILE);
}

void CScanner::failedAction(std::uint16_t code)
{
    std::string description;
    getErrorDescription(code, description);

    const std::string codeText = std::to_string(code);
    systemLogHandler->setSysLogMsgs(0, kSource);
    systemLogHandler->setSysLogMsgs(1, codeText.c_str());
    systemLogHandler->setSysLogMsgs(2, description.c_str());
    systemLogHandler->systemLog(EVENTTYPE_ERROR, EVENT_RUN_FAILED, 3);

    scanUtility->writeAppLog(0, SEV_ERROR, formatText("Error code = %d.", code), LOG_SCREEN_AND_FILE);
    if (code == Result::IniInvalid && description.empty())
        description = "Invalid INI file";
    if (code == Result::InconsistentIdentification || code == Result::UnexpectedReply) {
        const char* reply = configParam->getErrorReply();
        description = formatMessage(description.c_str(), {LogArg(reply)});
    }
    scanUtility->writeAppLog(0, SEV_ERROR, formatText("Error description = %s.", description.c_str()),
                             LOG_SCREEN_AND_FILE);
    if (const std::string why = scanUtility->catalogueProblem(); code == Result::CatalogueInvalid && !why.empty())
        scanUtility->writeAppLog(0, SEV_ERROR, formatText("%s.", why.c_str()), LOG_SCREEN_AND_FILE);
    // A port held by another program was skipped; without this the report would only say
    // that no scanner answered.
    for (const int port : rs232::comPortsFoundInUse()) {
        scanUtility->writeAppLog(0, SEV_WARNING, msg::ComPortInUse(port), LOG_SCREEN_AND_FILE);
    }
    if (commands != nullptr)
        commands->close();
    scanUtility->writeScreenLog(msg::RunFailed);
}
