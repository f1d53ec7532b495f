// CSystemLogHandler on the platform event log: one source for the run, registered by the
// constructor and closed by the destructor.
#include "engine/util/SystemLogHandler.h"

#include "engine/util/ScanUtility.h"
#include "platform/eventlog.h"

namespace {

constexpr std::uint16_t kResultEventLogFailed = 55;

// The identifiers of the message file: severity in the top two bits, the code in the low
// word. Only the success event is registered with severity "success" (0).
constexpr std::array<std::uint32_t, 10> kEventIds = {
    0x40000001, // EVENT_RUN_STARTED
    0x40000002, // EVENT_NOT_RAISED
    0x40000003, // EVENT_PORT_IN_USE
    0x40000004, // EVENT_OPERATION_STARTED
    0x00000005, // EVENT_RUN_SUCCEEDED
    0xC0000006, // EVENT_RUN_FAILED
    0x40000007, // EVENT_SCANNER_IDS
    0x40000008, // EVENT_FIRMWARE_NUMBER
    0x40000009, // EVENT_FLASH_IMAGE
    0x4000000A, // EVENT_EEPROM_FILES
};
constexpr std::uint32_t kUnknownEventId = 0xC0000006;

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
        return kResultEventLogFailed;
    // There are only ten strings to pass, whatever count a caller asks for.
    const auto passed = static_cast<std::uint16_t>(count < kInsertionStrings ? count : kInsertionStrings);
    std::array<const char*, kInsertionStrings> strings{};
    for (std::size_t i = 0; i < passed; ++i)
        strings[i] = strings_[i] ? strings_[i]->c_str() : nullptr;
    if (platform::reportEvent(source_, convertEventType(type), category_, convertEventId(id), strings.data(),
                              passed))
        return 0;
    if (utility_ != nullptr)
        utility_->writeAppLog(0, SEV_ERROR, "Event Log : Failed to report event\n", LOG_FILE_ONLY);
    return kResultEventLogFailed;
}

std::uint32_t CSystemLogHandler::convertEventId(EVENTID id)
{
    return id < kEventIds.size() ? kEventIds[id] : kUnknownEventId;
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
