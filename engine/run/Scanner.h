// CScanner: one run of the flash engine, from the command line to the result code.
// Members live in one source file per step:
//   RunDriver.cpp       flash, command line, outcome reports
//   PortSelection.cpp   connection and identification
//   Queries.cpp         the -f/-m/-s queries and the release-one identification
//   FirmwareUpdate.cpp  the firmware push
//   FlashReadBack.cpp   the flash pull
//   Eeprom.cpp          EEPROM pull and push
//   Reporting.cpp       progress echo and error descriptions
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/util/Messages.h"

class CConfigParam;
class CScanUtility;
class CCommands;
class CSystemLogHandler;
class CParamObj;
class CEepromParam;
class CFlashParam;
namespace platform {
class PendingFile;
}

// Which identification item a query asks for.
enum REQUEST_TYPE : std::uint16_t {
    REQUEST_FIRMWARE_NUMBER = 0,
    REQUEST_MODEL_CLASS = 1,
    REQUEST_SERIAL_NUMBER_QUERY = 2,
};

class CScanner {
public:
    CScanner();
    ~CScanner();
    // Copies share the owned objects; only one of the copies may be destroyed.
    CScanner(const CScanner&) = delete;
    CScanner& operator=(const CScanner& other);

    // The whole run; returns the run's result code (58, 60 and 61 become 0).
    std::uint16_t flash(int argc, char* argv[]);

    // The run's steps, each returning a result code.
    std::uint16_t initialize();
    std::uint16_t readEeprom();
    std::uint16_t writeEeprom();
    std::uint16_t readFlash();
    std::uint16_t writeFlash();

    // Progress and report output: the log file only when TRACELEVEL is 0, the console only
    // when the command set is verbose.
    void logAndPrint(std::uint16_t level, const char* severity, const BoundMsg& message);
    void logAndPrint(std::uint16_t level, const char* severity, const char* text);
    void logAndPrint(std::uint16_t level, const char* severity, const std::string& text);
    void sameLogAndPrint(std::uint16_t level, const char* text);
    void sameLogAndPrint(std::uint16_t level, const std::string& text);
    void sameLogAndPrint(std::uint16_t level, const BoundMsg& message);
    // Appends the description of code to description.
    void getErrorDescription(std::uint16_t code, std::string& description);

private:
    // Run driver: the steps of flash, then the command line and the outcome
    void createRunObjects();
    std::uint16_t validateRun(int argc, char* argv[]);
    std::uint16_t createCommandSet();
    std::uint16_t runSteps(int argc, char* argv[], CParamObj* runParam);
    std::uint16_t reportOutcome(std::uint16_t result);
    std::uint16_t checkingAndValidation(int argc, char* argv[]);
    std::uint16_t processCommandLineOptions(char* argv[], CParamObj* param);
    void printHelpOnScreen();
    void successAction();
    void failedAction(std::uint16_t code);

    // Port selection and connection
    std::uint16_t openRs232Port(CParamObj* param);
    std::uint16_t openRs232PortProcess(CParamObj* param, int comPort);
    std::uint16_t openQlxUsbPort(CParamObj* param);
    std::uint16_t openQlxUsbPortProcess(CParamObj* param);
    std::uint16_t openIbmUsbPort(CParamObj* param);
    std::uint16_t partIdCheck(CParamObj* param, std::uint16_t result, std::size_t mapByte);
    void systemLogInfo();
    void systemLogIds();
    void systemLogPartNumber();

    // Queries
    std::uint16_t processQuery(CParamObj* param, REQUEST_TYPE type);
    // Steps of processQuery
    std::uint16_t askIdentification(CParamObj* param, REQUEST_TYPE type, char* target, std::size_t targetSize,
                                    bool stopOnInconsistent);
    std::uint16_t huntQueryPort(CParamObj* param, REQUEST_TYPE type, bool qlxUsb, char*& target,
                                std::size_t& targetSize);
    bool openNextQueryPort(bool qlxUsb, int configured, int& tried, int& next, std::uint16_t& result);
    std::uint16_t queryOpenPort(CParamObj* param, REQUEST_TYPE type, char*& target, std::size_t& targetSize,
                                bool& stopped);
    std::uint16_t reportQueryAnswer(REQUEST_TYPE type, std::uint16_t result, const char* target);
    std::uint16_t attemptReleaseOneCmd(CParamObj* param, std::uint16_t command, char* output,
                                       std::size_t outputSize);
    std::uint16_t attemptOlderCommand(CParamObj* param);

    // Shared by the transfer steps
    // The operation-started event and the operation's log and screen messages.
    void announceOperation(const char* operation, const BoundMsg& logged, const BoundMsg& shown);
    // Switches the scanner into flash mode when the file mode asks for it (always on the
    // maker's USB link, else only when it is not there yet): 0, or the switch's code.
    std::uint16_t switchToFlashModeWhenAsked(CParamObj* param, bool fileMode, std::uint16_t modeWaitSeconds);
    // 0 when the scanner is in flash mode, else message 335 and 335.
    std::uint16_t requireFlashMode();
    // What every transfer does before its first command: the flash message wait, the switch
    // when the file mode asks for it, then requireFlashMode.
    std::uint16_t enterFlashModeForTransfer(CParamObj* param, const CFlashParam& flash, bool fileMode);

    // Firmware update: the steps of writeFlash, then one section's update and its steps
    std::uint16_t loadCheckedImage(const char* imageName, std::vector<std::uint8_t>& imageBytes);
    std::uint16_t askRunningFirmwareNumber(CParamObj* param, unsigned long& current);
    std::uint16_t compareFirmwareNumbers(const char* flashMap, const char* imageName, unsigned long current,
                                         bool& upToDate);
    std::uint16_t computeImageSectionCrcs(const std::vector<std::uint8_t>* image);
    std::uint16_t runUpdatePasses(CParamObj* param, const char* flashMap, const std::vector<std::uint8_t>* image,
                                  std::uint16_t rewriteLimit, bool& written);
    std::uint16_t sectionCountOnScanner(CParamObj* param, std::uint16_t& result);
    std::uint16_t updateSections(std::uint16_t sectionCount, CParamObj* param, bool& erased, const char* flashMap,
                                 bool& written, const std::vector<std::uint8_t>* image, std::uint16_t rewriteLimit,
                                 std::uint16_t& failureCode);
    std::uint16_t FlashSection(std::uint16_t section, CParamObj* param, bool& erased, const char* flashMap,
                               bool& written, const std::vector<std::uint8_t>* image, std::uint16_t rewriteLimit,
                               std::uint16_t& failureCode);
    std::uint16_t BeginSectionUpdate(std::uint16_t section, CParamObj* param, bool& commandFailed, bool& erased,
                                     bool& written, const char* flashMap, const std::vector<std::uint8_t>* image,
                                     std::uint16_t rewriteLimit, std::uint16_t& failureCode);
    // The steps of BeginSectionUpdate
    std::uint16_t eraseSection(CParamObj* param, bool& commandFailed, bool& erased, bool& written,
                               std::uint16_t& failureCode);
    std::uint16_t writeSectionFromImage(std::uint16_t section, CParamObj* param, bool& commandFailed,
                                        const char* flashMap, const std::vector<std::uint8_t>* image,
                                        std::uint16_t& failureCode);
    std::uint16_t verifyWrittenSection(std::uint16_t section, CParamObj* param, bool& commandFailed,
                                       std::uint16_t& failureCode);
    std::uint16_t sectionLinkLost(std::uint16_t code, CParamObj* param, bool& commandFailed,
                                  std::uint16_t& failureCode);
    std::uint16_t FlashBigOffset(std::uint32_t length, CParamObj* param, const char* flashMap,
                                 bool& commandFailed, std::uint16_t& failureCode);

    // Flash read-back: the steps of readFlash
    std::uint16_t readFlashLayout(CParamObj* param, const CFlashParam& flash, std::uint16_t chunk);
    std::uint16_t pullFlashSections(CParamObj* param, std::uint16_t chunk, std::FILE* out, bool& mismatch);
    std::uint16_t pullFlashSection(CParamObj* param, std::uint16_t section, std::uint16_t chunk, bool crc32,
                                   bool withTrailer, std::FILE* out, bool& mismatch);
    std::uint16_t checkSectionCrcs(CParamObj* param, std::uint16_t section, const std::vector<std::uint8_t>& data,
                                   bool crc32, bool& mismatch);
    std::uint16_t publishFlashPull(platform::PendingFile& out, std::uint16_t result, bool mismatch);

    // EEPROM pull and push: the steps of readEeprom and writeEeprom
    std::uint16_t uploadEeprom(CParamObj* param, const CEepromParam& eeprom);
    std::uint16_t writeEepromPullFile(const char* pullFile, const std::vector<std::uint8_t>& data, std::uint16_t size);
    std::uint16_t readEepromPushFiles(const char* pushFile, std::vector<std::uint8_t>& pushBytes, const char* userFile,
                                      std::vector<std::uint8_t>& userBytes);
    std::uint16_t composeEepromDownload(const CEepromParam& eeprom, const char* pushFile,
                                        const std::vector<std::uint8_t>& pushBytes, const char* userFile,
                                        const std::vector<std::uint8_t>& userBytes, std::vector<std::uint8_t>& download,
                                        unsigned& lengthField);
    std::uint16_t downloadEeprom(CParamObj* param, const CEepromParam& eeprom, std::vector<std::uint8_t> download,
                                 unsigned lengthField);

public:
    std::array<char, 12> firmwareNumber{};
    std::array<int, 50> comPorts{};
    int comPortCount = 0;
    std::array<char, 12> serialNumber{};

private:
    CConfigParam* configParam = nullptr;
    CScanUtility* scanUtility = nullptr;
    CCommands* commands = nullptr;
    CSystemLogHandler* systemLogHandler = nullptr;
    bool resetOnExit = false;
    bool flashWritten = false;
    bool flashRead = false;
    bool eepromWritten = false;
    bool eepromRead = false;
    bool sectionRestartUsed = false;
};
