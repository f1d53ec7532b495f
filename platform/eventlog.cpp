// Event log on the journal (syslog(3) where none runs) and a JSON-lines file in the prefix
// folder.
#include "platform/eventlog.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

#include "platform/journal.h"
#include "platform/prefix.h"

namespace platform {

// registerEventSource allocates one of these and deregisterEventSource deletes it; reportEvent
// reads only the name.
struct EventSource {
    std::string name; // syslog keeps a pointer to its ident, so the text lives here
};

namespace {

// Null for an unknown type, so callers write the number instead.
const char* typeName(std::uint16_t type)
{
    switch (type) {
    case EVENTLOG_ERROR_TYPE:
        return "error";
    case EVENTLOG_WARNING_TYPE:
        return "warning";
    case EVENTLOG_INFORMATION_TYPE:
        return "information";
    default:
        return nullptr;
    }
}

// Length of the valid UTF-8 sequence at text[i], or 0 when the byte there does not start
// one (stray continuation byte, overlong form, surrogate, beyond U+10FFFF, cut short).
std::size_t utf8SequenceLength(const std::string& text, std::size_t i)
{
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    std::size_t length = 0;
    unsigned char low = 0x80; // allowed range of the second byte
    unsigned char high = 0xBF;
    // 0xC0 and 0xC1 would only start overlong two-byte forms and fall to return 0. For "E2 82 AC"
    // the lead gives length 3 and both later bytes lie in 0x80..0xBF, so 3; "E0 80 80" fails the
    // raised low bound 0xA0.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0; // overlong
        if (lead == 0xED)
            high = 0x9F; // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90; // overlong
        if (lead == 0xF4)
            high = 0x8F; // beyond U+10FFFF
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is refused before any byte past the end is read.
    if (i + length > text.size())
        return 0;
    if (byte(i + 1) < low || byte(i + 1) > high)
        return 0;
    for (std::size_t k = 2; k < length; ++k) {
        if (byte(i + k) < 0x80 || byte(i + k) > 0xBF)
            return 0;
    }
    return length;
}

void appendEscape(std::string& out, unsigned value)
{
    char buf[8];
    std::snprintf(buf, sizeof buf, "\\u%04x", value);
    out += buf;
}

// "2008-11-07T09:23:10+01:00" in local time.
std::string isoLocalTime(std::time_t when)
{
    std::tm t{};
    if (localtime_r(&when, &t) == nullptr)
        return "";
    char stamp[40];
    char zone[8];
    // %z gives five characters such as "+0100"; the colon is put in by hand, giving "+01:00".
    if (std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &t) == 0 ||
        std::strftime(zone, sizeof zone, "%z", &t) != 5)
        return stamp;
    std::string out = stamp;
    out.append(zone, 3);
    out += ':';
    out.append(zone + 3, 2);
    return out;
}

// One line for syslog: the strings joined, control bytes shown as \xNN so that the entry
// stays on one line.
std::string syslogText(std::uint32_t eventId, std::uint16_t category, const char* const* strings,
                       std::uint16_t count)
{
    // eventId 42 and category 3 give "event 0x0000002A category 3:".
    char head[64];
    std::snprintf(head, sizeof head, "event 0x%08X category %u:", static_cast<unsigned>(eventId),
                  static_cast<unsigned>(category));
    std::string out = head;
    for (std::uint16_t i = 0; i < count; ++i) {
        out += i == 0 ? " " : " | ";
        const char* s = strings != nullptr ? strings[i] : nullptr;
        if (s == nullptr) {
            out += "(null)";
            continue;
        }
        for (; *s != '\0'; ++s) {
            const auto c = static_cast<unsigned char>(*s);
            // Control bytes and DEL are written as \xNN, a tab as "\x09", so the entry stays one
            // line.
            if (c < 0x20 || c == 0x7F) {
                char esc[8];
                std::snprintf(esc, sizeof esc, "\\x%02X", c);
                out += esc;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out;
}

// Fixed stem of the journal message ids of this event log; the event identifier follows.
constexpr const char* kMessageIdStem = "8f4b2c6e1a9d4e7bb3c5d0f2";

// One JSON object per line, every text through jsonString; a null entry of strings becomes JSON
// null and an unknown type is written as its decimal number in quotes.
std::string jsonLine(const EventSource& source, std::uint16_t type, std::uint16_t category,
                     std::uint32_t eventId, const char* const* strings, std::uint16_t count,
                     const EventDetail& detail)
{
    std::string line = "{\"time\":" + jsonString(isoLocalTime(std::time(nullptr)));
    line += ",\"source\":" + jsonString(source.name);
    const char* name = typeName(type);
    line += ",\"type\":" + jsonString(name != nullptr ? name : std::to_string(type));
    char id[16];
    std::snprintf(id, sizeof id, "0x%08X", static_cast<unsigned>(eventId));
    line += ",\"eventId\":" + jsonString(id);
    line += ",\"category\":" + std::to_string(category);
    line += ",\"strings\":[";
    for (std::uint16_t i = 0; i < count; ++i) {
        if (i > 0)
            line += ',';
        const char* s = strings != nullptr ? strings[i] : nullptr;
        line += s != nullptr ? jsonString(s) : "null";
    }
    line += "]";
    // The "text" key appears only when the detail carries a meaning.
    if (!detail.meaning.empty())
        line += ",\"text\":" + jsonString(detail.meaning);
    line += "}\n";
    return line;
}

// Appends the whole line with one write, so lines of processes writing at the same time
// never interleave.
bool appendLine(const std::string& line)
{
    const std::string dir = prefixPath("eventlog");
    if (!makeDirs(dir))
        return false;
    // O_APPEND puts every write at the end of the file as it stands at that moment.
    const int fd = ::open(eventLogFile().c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    ssize_t written = 0;
    do {
        written = ::write(fd, line.data(), line.size());
    } while (written < 0 && errno == EINTR);
    // A short write, a failed write or a failed close all count as failure.
    const bool closed = ::close(fd) == 0;
    return closed && written == static_cast<ssize_t>(line.size());
}

} // namespace

std::string jsonString(const std::string& text)
{
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20 || c == 0x7F)
                    appendEscape(out, c);
                else
                    out += static_cast<char>(c);
            }
            ++i;
            continue;
        }
        const std::size_t length = utf8SequenceLength(text, i);
        if (length == 0) {
            appendEscape(out, c); // a byte of an 8-bit code page, read as Latin-1
            ++i;
        } else {
            out.append(text, i, length);
            i += length;
        }
    }
    out += '"';
    return out;
}

std::string eventLogFile()
{
    return prefixPath("eventlog/Application.jsonl");
}

int syslogPriority(std::uint16_t type)
{
    switch (type) {
    case EVENTLOG_ERROR_TYPE:
        return LOG_ERR;
    case EVENTLOG_WARNING_TYPE:
        return LOG_WARNING;
    case EVENTLOG_INFORMATION_TYPE:
        return LOG_INFO;
    default:
        // Types without a name of their own are logged as notices.
        return LOG_NOTICE;
    }
}

std::string journalMessageId(std::uint32_t eventId)
{
    char id[16];
    // Eight lower-case hex digits follow the stem: eventId 0x2A ends in "0000002a".
    std::snprintf(id, sizeof id, "%08x", static_cast<unsigned>(eventId));
    return std::string(kMessageIdStem) + id;
}

std::vector<std::string> journalFields(const std::string& sourceName, std::uint16_t type, std::uint16_t category,
                                       std::uint32_t eventId, const char* const* strings, std::uint16_t count,
                                       const EventDetail& detail)
{
    // strings[0] is left out of MESSAGE and appears only as QLXKV_STRING_1; later strings follow
    // ": " and then ", ", a null as "-". Meaning "Flash failed" with strings {"x", "COM3", "12"}
    // gives "src: Flash failed: COM3, 12".
    std::string message = sourceName + ": " + (detail.meaning.empty() ? "event" : detail.meaning);
    for (std::uint16_t i = 1; i < count; ++i) {
        const char* s = strings != nullptr ? strings[i] : nullptr;
        message += i == 1 ? ": " : ", ";
        message += s != nullptr ? s : "-";
    }
    char id[16];
    std::snprintf(id, sizeof id, "0x%08X", static_cast<unsigned>(eventId));
    const char* name = typeName(type);
    std::vector<std::string> fields = {
        "MESSAGE=" + message,
        "MESSAGE_ID=" + journalMessageId(eventId),
        "PRIORITY=" + std::to_string(syslogPriority(type)),
        "SYSLOG_IDENTIFIER=" + sourceName,
        std::string("QLXKV_EVENT_ID=") + id,
        "QLXKV_EVENT_TYPE=" + (name != nullptr ? std::string(name) : std::to_string(type)),
        "QLXKV_CATEGORY=" + std::to_string(category),
    };
    // Numbered from 1; a null entry gets no field at all, unlike the JSON line.
    for (std::uint16_t i = 0; i < count; ++i) {
        if (strings != nullptr && strings[i] != nullptr)
            fields.push_back("QLXKV_STRING_" + std::to_string(i + 1) + "=" + strings[i]);
    }
    // Each detail field is sent under the QLXKV_ prefix.
    for (const auto& [field, value] : detail.fields)
        fields.push_back("QLXKV_" + field + "=" + value);
    return fields;
}

EventSource* registerEventSource(const char* name)
{
    // A null or empty name gives no source, and reportEvent then returns false.
    if (name == nullptr || *name == '\0')
        return nullptr;
    return new EventSource{name};
}

bool reportEvent(EventSource* source, std::uint16_t type, std::uint16_t category, std::uint32_t eventId,
                 const char* const* strings, std::uint16_t count, const EventDetail& detail)
{
    if (source == nullptr)
        return false;
    // When the journal does not take the fields, syslog gets the report; the JSON line is appended
    // in either case, and its result is the return value.
    if (!sendToJournal(journalFields(source->name, type, category, eventId, strings, count, detail))) {
        // openlog is process-wide, so each report names its own source before it is sent.
        openlog(source->name.c_str(), LOG_PID, LOG_USER);
        const std::string text = syslogText(eventId, category, strings, count);
        // The meaning, when present, comes before the joined strings, separated by " - ".
        syslog(syslogPriority(type), "%s", (detail.meaning.empty() ? text : detail.meaning + " - " + text).c_str());
    }
    return appendLine(jsonLine(*source, type, category, eventId, strings, count, detail));
}

void deregisterEventSource(EventSource* source)
{
    if (source == nullptr)
        return;
    // closelog is process-wide, like openlog, so it closes the connection of whichever source
    // reported last.
    closelog();
    delete source;
}

} // namespace platform
