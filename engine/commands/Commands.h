// CCommands: the abstract command set through which the run driver talks to one scanner,
// whatever the link. One implementation per run: CSerialCommands for RS-232 and the
// maker's USB-serial link, CUsbCommands for USB HID. Every operation that returns a
// number returns a result code, 0 for success; failures are logged by the command set.
// What both share lives here once (Commands.cpp): invokeCmd, whose handler is the link's
// dispatch hook, and the logging both write through, with the utility, the verbose flag and
// the last system error it needs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/util/Messages.h"

class CConfigParam;
class CScanUtility;
class CParamObj;

enum COMMANDS : std::uint16_t {
    SWITCH_TO_FLASH_MODE = 0,
    REQUEST_PART_NUMBER = 1,
    REQUEST_PART_ID = 2,
    SELECT_FLASH_SECTION = 3,
    GET_CRC16 = 4,
    ERASE_SECTION = 5,
    SELECT_FLASH_SECTION_OFFSET = 6,
    DOWNLOAD_TO_SECTION_OFFSET = 7,
    UPDATE_DEVICE = 8,
    UPLOAD_FROM_SECTION_OFFSET = 9,
    RESET = 10,
    GET_CRC32 = 11,
    INCREMENT_FLASH_COUNTER = 12,
    REQUEST_CONFIGURATION = 13,
    RELEASE_ONE_SCANNER_SCALE = 14,
    RELEASE_ONE_SCANNER_ONLY = 15,
    REQUEST_SERIAL_NUMBER = 16,
    REQUEST_FLASH_SIZE = 17,
    REQUEST_CLASS_MODEL = 18,
};

class CCommands {
public:
    CCommands() = default;
    virtual ~CCommands() = default;
    CCommands(const CCommands&) = delete;
    CCommands& operator=(const CCommands&) = delete;

    // Opens the link for normal operation (queries); clears the in-flash-mode flag.
    virtual std::uint16_t initCurrentCom(CConfigParam* config, CScanUtility* utility, int comPort) = 0;
    // Opens the link with the flash-mode settings and asks whether the scanner is in flash mode.
    virtual std::uint16_t initialize(CConfigParam* config, CScanUtility* utility, int comPort) = 0;
    // Runs one command through the link's handler; values above REQUEST_CLASS_MODEL do
    // nothing and return 0. A missing param, or a working buffer that cannot be had, is
    // logged and gives 49.
    std::uint16_t invokeCmd(COMMANDS command, CParamObj* param);
    // Records the five identification bytes of the part-id reply in the configuration. reply
    // is the part-id reply as the command left it in data (the serial reply is the five ids;
    // the USB reply keeps its status prefix before them).
    virtual std::uint16_t parseIds(const std::uint8_t* reply) = 0;
    // Opens a closed link again with the flash-mode settings: 0 when open afterwards, else 1.
    virtual std::uint16_t reOpen() = 0;
    virtual bool inFlashMode() = 0;
    virtual void setMaxDataSize(std::uint16_t size) = 0;
    // Checks the configuration that this link type needs; the first failing code.
    virtual std::uint16_t validateConfig() = 0;
    virtual void close() = 0;
    // Makes sure the scanner is in flash mode on an open link: 0 or 1.
    virtual std::uint16_t open() = 0;
    bool isVerbose() const { return verbose_; }
    void setVerbose(bool verbose) { verbose_ = verbose; }
    // Older query operations through the configuration record. The item is copied into
    // text, cut to textSize - 1 characters and zero-terminated; untouched on failure.
    virtual std::uint16_t queryScannerModel(CParamObj* param, char* text, std::size_t textSize) = 0;
    virtual std::uint16_t queryFirmwareVersion(CParamObj* param, char* text, std::size_t textSize) = 0;
    virtual std::uint16_t querySerialNumber(CParamObj* param, char* text, std::size_t textSize) = 0;
    // 0 when the scanner is in flash mode now; asks without changing it.
    virtual std::uint16_t CheckFlashStatus() = 0;

protected:
    // The link's handler of command, which is at most REQUEST_CLASS_MODEL; param is not null.
    virtual std::uint16_t dispatch(COMMANDS command, CParamObj* param) = 0;

    // Logging that tolerates a command set not yet bound to a utility object.
    void log(std::uint16_t level, const char* severity, const BoundMsg& message, LOGTARGET target);
    void log(std::uint16_t level, const char* severity, const std::string& text, LOGTARGET target);
    void logSame(std::uint16_t level, const std::string& text);
    // Whether the log takes lines of this level (TRACELEVEL), so traces are built only then.
    bool traced(std::uint16_t level) const;
    void consoleBreak();
    // The refusal when a caller's buffer cannot take what the command must put into it: 49.
    std::uint16_t refuseSmallBuffer(const char* what, std::size_t have, std::size_t need);
    // The system's text for osError_ after a failed send or read; nothing when there is none.
    void logSendError();
    void logReplyError();

    CScanUtility* utility_ = nullptr; // not owned; the log's, null before the first initialize
    bool verbose_ = false;            // -v: the run's progress goes to the console too
    unsigned long osError_ = 0;       // of the last failed port call; kept after later successes
    std::string errorDescription_;    // text of the last operating-system error

private:
    void logOsError(const char* failedCall);
};
