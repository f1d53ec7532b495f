// CSystemLogHandler on the platform event log: one source for the run, registered by the
// constructor and closed by the destructor.
#include "engine/Result.h"
#include "engine/util/SystemLogHandler.h"

#include "engine/util/ScanUtility.h"
#include "platform/eventlog.h"

namespace {

// The identifiers of the message file: severity in the top two bits, the code in the low
// word. Only the success event is registered with severity "success" (0). With each, what
// a message file would say of it: its meaning, and the names of its strings after the
// first (the source name), which the journal keeps as fields of their own.
struct EventDescription {
    std::uint32_t id;
    const char* meaning;
    std::array<const char*, CSystemLogHandler::kInsertionStrings - 1> fields;
};
constexpr std::array<EventDescription, 10> kEvents = {{
    {0x40000001, "Run started", {}},                                                   // EVENT_RUN_STARTED
    {0x40000002, "Event not raised by the tool", {}},                                  // EVENT_NOT_RAISED
    {0x40000003, "Port in use", {"PORT_TYPE", "PORT"}},                               // EVENT_PORT_IN_USE
    {0x40000004, "Operation started", {"OPERATION"}},                                  // EVENT_OPERATION_STARTED
    {0x00000005, "Run succeeded", {}},                                                 // EVENT_RUN_SUCCEEDED
    {0xC0000006, "Run failed", {"RESULT_CODE", "DESCRIPTION"}},                        // EVENT_RUN_FAILED
    {0x40000007, "Scanner identification",
     {"FLASH_MAP", "EEPROM_MAP", "FLASH_VERSION", "EEPROM_VERSION", "RESERVED"}},      // EVENT_SCANNER_IDS
    {0x40000008, "Scanner firmware number", {"FIRMWARE_NUMBER"}},                      // EVENT_FIRMWARE_NUMBER
    {0x40000009, "Firmware image chosen for the update", {"IMAGE_FILE"}},              // EVENT_FLASH_IMAGE
    {0x4000000A, "EEPROM files chosen for the write", {"EEPROM_FILE", "USER_DEFINITION_FILE"}}, // EVENT_EEPROM_FILES
}};
constexpr std::size_t kRunFailed = 5;

const EventDescription& describe(EVENTID id)
{
    return id < kEvents.size() ? kEvents[id] : kEvents[kRunFailed];
}

} // namespace

CSystemLogHandler::CSystemLogHandler(CScanUtility* utility) : utility_(utility)
{
    source_ = platform::registerEventSource(sourceName_);
}

CSystemLogHandler::~CSystemLogHandler()
{
    if (source_ != nullptr)
        platform::deregisterEventSource(source_);
}

void CSystemLogHandler::setSysLogMsgs(std::uint16_t index, const char* text, const char* /*unused1*/,
                                      const char* /*unused2*/)
{
    if (index == 0)
        strings_.fill(std::nullopt);
    if (index >= kInsertionStrings)
        return;
    if (text != nullptr)
        strings_[index] = text;
    else
        strings_[index].reset();
}

std::uint16_t CSystemLogHandler::systemLog(EVENTTYPE type, EVENTID id, std::uint16_t count)
{
    if (source_ == nullptr)
        return Result::EventLogNotWritten;
    // There are only ten strings to pass, whatever count a caller asks for.
    const auto passed = static_cast<std::uint16_t>(count < kInsertionStrings ? count : kInsertionStrings);
    std::array<const char*, kInsertionStrings> strings{};
    for (std::size_t i = 0; i < passed; ++i)
        strings[i] = strings_[i] ? strings_[i]->c_str() : nullptr;
    const EventDescription& event = describe(id);
    platform::EventDetail detail{event.meaning, {}};
    for (std::size_t i = 1; i < passed; ++i) {
        if (event.fields[i - 1] != nullptr && strings[i] != nullptr)
            detail.fields.emplace_back(event.fields[i - 1], strings[i]);
    }
    if (platform::reportEvent(source_, convertEventType(type), category_, convertEventId(id), strings.data(),
                              passed, detail))
        return Result::Success;
    if (utility_ != nullptr)
        utility_->writeAppLog(0, SEV_ERROR, "Event Log : Failed to report event\n", LOG_FILE_ONLY);
    return Result::EventLogNotWritten;
}

std::uint32_t CSystemLogHandler::convertEventId(EVENTID id)
{
    return describe(id).id;
}

std::uint16_t CSystemLogHandler::convertEventType(EVENTTYPE type)
{
    switch (type) {
    case EVENTTYPE_WARNING:
        return platform::EVENTLOG_WARNING_TYPE;
    case EVENTTYPE_INFORMATION:
        return platform::EVENTLOG_INFORMATION_TYPE;
    case EVENTTYPE_ERROR:
    default:
        return platform::EVENTLOG_ERROR_TYPE;
    }
}
