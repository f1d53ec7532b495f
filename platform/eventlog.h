// Event log facility: the machine's record of a program's milestones, kept per event source.
//
// Every event goes two ways: to the systemd journal with structured fields (see
// journalFields), or where no journal runs to syslog(3) with the source name as ident and
// a priority from the event type; and as one JSON line appended to
// $QLXKV_PREFIX/eventlog/Application.jsonl (the folder is created when missing), which is
// the record our tools and tests read:
//
//   {"time":"2008-11-07T09:23:10+01:00","source":"QLXKVFlash","type":"information",
//    "eventId":"0x40000001","category":1,"strings":["QLXKVFlash",null],"text":"Run started"}
//
// ("text", the readable meaning of the event identifier, only when the reporter gives one.)
//
// (one line in the file). Strings are 8-bit texts: valid UTF-8 passes through, quotes,
// backslashes and control characters are escaped, and a byte that is not part of a valid
// UTF-8 sequence is written as the Latin-1 character of that value (\u00XX), so every line
// is valid JSON whatever bytes it was given. A null string is written as null.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace platform {

// Event types, with the numeric values the system was designed with.
enum EventLogType : std::uint16_t {
    EVENTLOG_ERROR_TYPE = 1,
    EVENTLOG_WARNING_TYPE = 2,
    EVENTLOG_INFORMATION_TYPE = 4,
};

struct EventSource;

// What the reporter knows about an event beyond its strings, as a message file would give
// it: the readable meaning of its identifier, and names for its strings, which become
// journal fields QLXKV_<name> (RESULT_CODE, PORT, ...).
struct EventDetail {
    std::string meaning;
    std::vector<std::pair<std::string, std::string>> fields;
};

// Opens the event source `name` for reporting. syslog is always there to take an event, so
// this fails (nullptr) only for a missing or empty name; a JSON file that cannot be written
// shows up as a failed reportEvent, where the caller can log it.
EventSource* registerEventSource(const char* name);

// Reports one event with `count` insertion strings (entries may be null). Sends it to the
// journal (else syslog) and appends its JSON line with one write. True when the JSON line
// was written in full; false for a null source or a file that cannot be opened or written.
bool reportEvent(EventSource* source, std::uint16_t type, std::uint16_t category, std::uint32_t eventId,
                 const char* const* strings, std::uint16_t count, const EventDetail& detail = {});

// The journal entry of an event: MESSAGE (the meaning and the strings after the source),
// MESSAGE_ID (one per event identifier: a fixed 24-digit stem and the identifier's 8 hex
// digits), PRIORITY (as syslogPriority), SYSLOG_IDENTIFIER (the source), QLXKV_EVENT_ID,
// QLXKV_EVENT_TYPE, QLXKV_CATEGORY, QLXKV_STRING_<n> for each string that is set (from 1),
// and QLXKV_<name> for each named field of the detail.
std::vector<std::string> journalFields(const std::string& sourceName, std::uint16_t type, std::uint16_t category,
                                       std::uint32_t eventId, const char* const* strings, std::uint16_t count,
                                       const EventDetail& detail);

// The MESSAGE_ID of an event identifier (32 lower-case hex digits).
std::string journalMessageId(std::uint32_t eventId);

// Closes the source; nullptr is ignored.
void deregisterEventSource(EventSource* source);

// The syslog priority an event type is sent with: error LOG_ERR, warning LOG_WARNING,
// information LOG_INFO, any other type LOG_NOTICE.
int syslogPriority(std::uint16_t type);

// The JSON string literal (quotes included) for an 8-bit text, escaped as described above.
std::string jsonString(const std::string& text);

// The path of the JSON event file for the current prefix.
std::string eventLogFile();

} // namespace platform
