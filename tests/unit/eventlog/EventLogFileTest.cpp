// The platform event log: registration, the JSON line of an event and its escaping.
#include <syslog.h>

#include "EventLogTestSupport.h"
#include "platform/eventlog.h"

namespace eventlogtest {
namespace {

TEST(EventLogJson, EveryByteIsEscapedToValidJson)
{
    struct Case {
        const char* label;
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"plain", "Read Flash", R"("Read Flash")"},
        {"empty", "", R"("")"},
        {"quote and backslash", R"(C:\img "new".bin)", R"("C:\\img \"new\".bin")"},
        {"short escapes", "a\b\f\n\r\tz", R"("a\b\f\n\r\tz")"},
        {"other controls", std::string("\x01\x1f\x7f", 3), R"("\u0001\u001f\u007f")"},
        {"nul inside", std::string("a\0b", 3), R"("a\u0000b")"},
        {"utf-8 two, three, four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\""},
        {"latin-1 byte", "caf\xE9", R"("caf\u00e9")"},
        {"stray continuation", "\x80", R"("\u0080")"},
        {"overlong slash", "\xC0\xAF", R"("\u00c0\u00af")"},
        {"overlong three bytes", "\xE0\x80\xAF", R"("\u00e0\u0080\u00af")"},
        {"surrogate", "\xED\xA0\x80", R"("\u00ed\u00a0\u0080")"},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", R"("\u00f4\u0090\u0080\u0080")"},
        {"cut short at the end", "ok\xE2\x82", R"("ok\u00e2\u0082")"},
        {"lead then ascii", "\xC3(", R"("\u00c3(")"},
        {"highest bytes", "\xFE\xFF", R"("\u00fe\u00ff")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(platform::jsonString(c.in), c.out);
    }
}

TEST(EventLogSyslog, PriorityFollowsTheEventType)
{
    EXPECT_EQ(platform::syslogPriority(platform::EVENTLOG_ERROR_TYPE), LOG_ERR);
    EXPECT_EQ(platform::syslogPriority(platform::EVENTLOG_WARNING_TYPE), LOG_WARNING);
    EXPECT_EQ(platform::syslogPriority(platform::EVENTLOG_INFORMATION_TYPE), LOG_INFO);
    // Types other than the three named ones, here 8 and 0, fall back to LOG_NOTICE.
    EXPECT_EQ(platform::syslogPriority(8), LOG_NOTICE);
    EXPECT_EQ(platform::syslogPriority(0), LOG_NOTICE);
}

using EventLogFile = EventLogFixture;

TEST_F(EventLogFile, ReportAppendsOneLinePerEventAndMakesTheFolder)
{
    platform::EventSource* source = platform::registerEventSource("QLXKVFlash");
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(platform::eventLogFile(), eventFile().string());
    const char* three[] = {"QLXKVFlash", nullptr, "line\nbreak"};
    // The count argument limits how many strings are written. With 3, all three are written and a
    // null entry becomes JSON null; with 1, only the first; a null array with 0 gives an empty
    // list.
    ASSERT_TRUE(platform::reportEvent(source, platform::EVENTLOG_ERROR_TYPE, 1, 0xC0000006, three, 3));
    ASSERT_TRUE(platform::reportEvent(source, platform::EVENTLOG_WARNING_TYPE, 7, 0x40000003, three, 1));
    ASSERT_TRUE(platform::reportEvent(source, 16, 1, 0x00000005, nullptr, 0));
    platform::deregisterEventSource(source);
    // The event id is written as 0x with eight upper-case hex digits. A type with no name, such as
    // 16, is written as its number in quotes. The newline inside a string is escaped, so each
    // event stays on one line.
    const std::vector<std::string> expected = {
        R"({"source":"QLXKVFlash","type":"error","eventId":"0xC0000006","category":1,"strings":["QLXKVFlash",null,"line\nbreak"]})",
        R"({"source":"QLXKVFlash","type":"warning","eventId":"0x40000003","category":7,"strings":["QLXKVFlash"]})",
        R"({"source":"QLXKVFlash","type":"16","eventId":"0x00000005","category":1,"strings":[]})",
    };
    EXPECT_EQ(events(), expected);
}

TEST_F(EventLogFile, EarlierEventsAreKept)
{
    // A line written before the first report must survive, showing that reports append to the file
    // rather than replace it.
    fs::create_directories(eventFile().parent_path());
    ASSERT_TRUE(testsupport::writeFile(eventFile(), "{\"earlier\":true}\n"));
    platform::EventSource* source = platform::registerEventSource("Other");
    const char* one[] = {"x"};
    ASSERT_TRUE(platform::reportEvent(source, platform::EVENTLOG_INFORMATION_TYPE, 1, 0x40000001, one, 1));
    platform::deregisterEventSource(source);
    const std::vector<std::string> all = lines(readFile(eventFile()));
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0], "{\"earlier\":true}");
    EXPECT_EQ(withoutTime(all[1]),
              R"({"source":"Other","type":"information","eventId":"0x40000001","category":1,"strings":["x"]})");
}

TEST_F(EventLogFile, RegistrationNeedsANameAndAReportNeedsASource)
{
    // A null or empty name gives no source, and a report with a null source returns false. None of
    // these creates the file.
    EXPECT_EQ(platform::registerEventSource(nullptr), nullptr);
    EXPECT_EQ(platform::registerEventSource(""), nullptr);
    const char* one[] = {"x"};
    EXPECT_FALSE(platform::reportEvent(nullptr, platform::EVENTLOG_INFORMATION_TYPE, 1, 1, one, 1));
    platform::deregisterEventSource(nullptr); // ignored
    EXPECT_FALSE(fs::exists(eventFile()));
}

TEST_F(EventLogFile, UnwritableFileFailsTheReport)
{
    // A directory in the file's place makes the write fail, and reportEvent returns false even
    // though the source was registered.
    fs::create_directories(eventFile()); // a folder where the file should be
    platform::EventSource* source = platform::registerEventSource("QLXKVFlash");
    ASSERT_NE(source, nullptr); // syslog still takes events
    const char* one[] = {"x"};
    EXPECT_FALSE(platform::reportEvent(source, platform::EVENTLOG_INFORMATION_TYPE, 1, 0x40000001, one, 1));
    platform::deregisterEventSource(source);
}

} // namespace
} // namespace eventlogtest
