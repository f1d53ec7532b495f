// CSystemLogHandler: records the milestones of a run in the platform event log under the
// source "QLXKVFlash" (run started, operation started, identification, success, failure).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

class CScanUtility;
namespace platform {
struct EventSource;
}

// Kind of event asked for; values other than these report an error event.
enum EVENTTYPE : std::uint16_t {
    EVENTTYPE_ERROR = 3,
    EVENTTYPE_WARNING = 4,
    EVENTTYPE_INFORMATION = 6,
};

// Which milestone; values above EVENT_EEPROM_FILES report the run-failed identifier.
enum EVENTID : std::uint16_t {
    EVENT_RUN_STARTED = 0,
    EVENT_NOT_RAISED = 1,
    EVENT_PORT_IN_USE = 2,
    EVENT_OPERATION_STARTED = 3,
    EVENT_RUN_SUCCEEDED = 4,
    EVENT_RUN_FAILED = 5,
    EVENT_SCANNER_IDS = 6,
    EVENT_FIRMWARE_NUMBER = 7,
    EVENT_FLASH_IMAGE = 8,
    EVENT_EEPROM_FILES = 9,
};

class CSystemLogHandler {
public:
    static constexpr std::size_t kInsertionStrings = 10;

    explicit CSystemLogHandler(CScanUtility* utility);
    ~CSystemLogHandler();
    CSystemLogHandler(const CSystemLogHandler&) = delete;
    CSystemLogHandler& operator=(const CSystemLogHandler&) = delete;

    // Index 0 first clears all insertion strings; then string `index` becomes text.
    // The second and third texts are not used. Indexes above 9 are ignored.
    void setSysLogMsgs(std::uint16_t index, const char* text, const char* unused1 = nullptr,
                       const char* unused2 = nullptr);
    // Reports one event with the first `count` insertion strings: 0, or 55 when the event
    // source is not available or the report failed.
    std::uint16_t systemLog(EVENTTYPE type, EVENTID id, std::uint16_t count);

    static std::uint32_t convertEventId(EVENTID id);
    static std::uint16_t convertEventType(EVENTTYPE type);

private:
    CScanUtility* utility_;
    platform::EventSource* source_ = nullptr; // null when registration failed
    std::uint16_t category_ = 1;
    const char* sourceName_ = "QLXKVFlash";
    // Copies of the insertion strings, so a caller's buffer may go right after the call;
    // an unset string is reported as null.
    std::array<std::optional<std::string>, kInsertionStrings> strings_{};
};
