// CSystemLogHandler: the type and identifier tables, insertion strings, and result 55.
#include "EventLogTestSupport.h"
#include "engine/config/ConfigParam.h"
#include "engine/util/ScanUtility.h"
#include "engine/util/SystemLogHandler.h"

namespace eventlogtest {
namespace {

// convertEventId and convertEventType are called as static members, with no handler built. Ids 0
// to 3 and 6 to 9 are expected as 0x40000001 through 0x4000000A. Ids 10 and 0xFFFF lie past the
// table and expect the same value as id 5.
TEST(SystemLogHandlerTables, EventIdsAndTypes)
{
    const std::pair<unsigned, std::uint32_t> ids[] = {
        {0, 0x40000001}, {1, 0x40000002}, {2, 0x40000003}, {3, 0x40000004}, {4, 0x00000005},
        {5, 0xC0000006}, {6, 0x40000007}, {7, 0x40000008}, {8, 0x40000009}, {9, 0x4000000A},
        {10, 0xC0000006}, {0xFFFF, 0xC0000006},
    };
    for (const auto& [id, expected] : ids) {
        // SCOPED_TRACE tags each failed expectation with the row's id, which the loop would
        // otherwise hide.
        SCOPED_TRACE(id);
        EXPECT_EQ(CSystemLogHandler::convertEventId(static_cast<EVENTID>(id)), expected);
    }
    // Types 3, 4 and 6 map to 1, 2 and 4. Every other value, including 0 and 0xFFFF, maps to 1.
    const std::pair<unsigned, std::uint16_t> types[] = {
        {3, 1}, {4, 2}, {6, 4}, {0, 1}, {5, 1}, {7, 1}, {0xFFFF, 1},
    };
    for (const auto& [type, expected] : types) {
        SCOPED_TRACE(type);
        EXPECT_EQ(CSystemLogHandler::convertEventType(static_cast<EVENTTYPE>(type)), expected);
    }
}

using SystemLogHandler = EventLogFixture;

// The five systemLog calls must each append one line to the event file, in call order, matching
// the five expected lines below.
TEST_F(SystemLogHandler, EventsCarryTheirTablesAndInsertionStrings)
{
    CConfigParam config;
    CScanUtility utility(&config);
    CSystemLogHandler handler(&utility);

    handler.setSysLogMsgs(0, "QLXKVFlash");
    // A count of 1 passes only slot 0, so this event's strings hold just the source name.
    EXPECT_EQ(handler.systemLog(EVENTTYPE_INFORMATION, EVENT_RUN_SUCCEEDED, 1), 0);

    handler.setSysLogMsgs(0, "QLXKVFlash");
    handler.setSysLogMsgs(1, "335");
    handler.setSysLogMsgs(2, "Not in flash mode");
    EXPECT_EQ(handler.systemLog(EVENTTYPE_ERROR, EVENT_RUN_FAILED, 3), 0);

    // Index 0 clears the slots set before; an unset slot is passed as null.
    handler.setSysLogMsgs(0, "QLXKVFlash");
    // Id 10 is past the table and is written like EVENT_RUN_FAILED, with the same id value and
    // text. A count of 3 with only slot 0 set gives two nulls.
    EXPECT_EQ(handler.systemLog(EVENTTYPE_INFORMATION, static_cast<EVENTID>(10), 3), 0);
    // Type 0 is logged as "error", the same as EVENTTYPE_ERROR in the second event.
    EXPECT_EQ(handler.systemLog(static_cast<EVENTTYPE>(0), EVENT_RUN_STARTED, 2), 0);

    // The handler keeps copies: the caller's buffer may change right after the call.
    char buffer[16] = "COM3";
    // The two extra arguments never appear among the logged strings.
    handler.setSysLogMsgs(1, buffer, "unused", "unused");
    buffer[3] = '9';
    handler.setSysLogMsgs(2, nullptr);
    handler.setSysLogMsgs(10, "beyond the slots"); // ignored
    handler.setSysLogMsgs(9, "last");
    // Traced: slot 0 still holds "QLXKVFlash" from the index-0 call above and slot 1 holds "COM3".
    // Slot 2 is null and 3 to 8 are still cleared; the call for slot 10 changed nothing. Slot 9
    // holds "last", and the count of 12 is cut to 10 strings.
    EXPECT_EQ(handler.systemLog(EVENTTYPE_WARNING, EVENT_PORT_IN_USE, 12), 0); // ten at most

    const std::vector<std::string> expected = {
        R"({"source":"QLXKVFlash","type":"information","eventId":"0x00000005","category":1,"strings":["QLXKVFlash"],"text":"Run succeeded"})",
        R"({"source":"QLXKVFlash","type":"error","eventId":"0xC0000006","category":1,"strings":["QLXKVFlash","335","Not in flash mode"],"text":"Run failed"})",
        R"({"source":"QLXKVFlash","type":"information","eventId":"0xC0000006","category":1,"strings":["QLXKVFlash",null,null],"text":"Run failed"})",
        R"({"source":"QLXKVFlash","type":"error","eventId":"0x40000001","category":1,"strings":["QLXKVFlash",null],"text":"Run started"})",
        R"({"source":"QLXKVFlash","type":"warning","eventId":"0x40000003","category":1,"strings":["QLXKVFlash","COM3",null,null,null,null,null,null,null,"last"],"text":"Port in use"})",
    };
    // events() checks each line's time format and strips it, so the comparison is exact on every
    // other field.
    EXPECT_EQ(events(), expected);
}

TEST_F(SystemLogHandler, FailedReportIsLoggedAndGives55)
{
    CConfigParam config;
    // Names the text log, which the test reads back as "run.log" in the working folder.
    config.getMiscParam()->setFilename("run");
    CScanUtility utility(&config);
    // A folder where the event file belongs makes writing the event fail, and that failure is what
    // gives 55.
    fs::create_directories(eventFile()); // a folder where the file should be
    CSystemLogHandler handler(&utility);
    handler.setSysLogMsgs(0, "QLXKVFlash");
    testing::internal::CaptureStdout();
    EXPECT_EQ(handler.systemLog(EVENTTYPE_INFORMATION, EVENT_RUN_STARTED, 1), 55);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), ""); // log only
    const std::vector<std::string> log = lines(readFile("run.log"));
    ASSERT_FALSE(log.empty());
    const std::string tail = "   ERROR         Event Log : Failed to report event";
    // std::min keeps substr's start inside the line, so a line shorter than the tail compares
    // unequal instead of throwing.
    EXPECT_EQ(log.back().substr(log.back().size() - std::min(log.back().size(), tail.size())), tail);
}

} // namespace
} // namespace eventlogtest
