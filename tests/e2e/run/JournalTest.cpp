// The run's events in the systemd journal, with their fields, and in syslog where no journal
// runs. CI has no journal, so QLXKVFlash runs with the stand-in of JournalStandIn.cpp
// preloaded; where a real journal runs, one test also reads the entries back with journalctl.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "RunFixture.h"
#include "platform/eventlog.h"
#include "support/ScopedEnv.h"

namespace e2e {
namespace {

// One entry that the stand-in recorded: "journal" or "syslog <priority> <ident>", then its lines.
struct Entry {
    // Holds "journal" or "syslog <priority> <ident>"; while it is empty no block has started,
    // which is how entries() tells a head line from a field line.
    std::string head;
    std::vector<std::string> lines;
    // Only whole lines match, so a field is found with its full value: "PRIORITY=6" does not match
    // "PRIORITY=60".
    bool has(const std::string& line) const
    {
        for (const std::string& l : lines)
            if (l == line)
                return true;
        return false;
    }
};

class JournalTest : public RunFixture {
protected:
    std::vector<Entry> entries() const
    {
        std::vector<Entry> out;
        Entry current;
        for (const std::string& line : testsupport::lines(testsupport::readFile(recordFile()))) {
            if (line.empty()) {
                if (!current.head.empty())
                    out.push_back(current);
                current = Entry{};
            } else if (current.head.empty()) {
                current.head = line;
            } else {
                current.lines.push_back(line);
            }
        }
        return out;
    }
    // The journal entries with this event identifier.
    std::vector<Entry> journalEntries(std::uint32_t eventId) const
    {
        std::vector<Entry> out;
        for (const Entry& e : entries())
            if (e.head == "journal" && e.has("MESSAGE_ID=" + platform::journalMessageId(eventId)))
                out.push_back(e);
        return out;
    }
    // Lies under the test's own root, so the record file is never shared with another test.
    std::string recordFile() const { return root_ + "/journal-standin.txt"; }

    // The three scoped variables hold only while runTool runs, so the tool inherits the preload
    // and the record path. With journalRuns false the absence flag is set, so sd_journal_sendv
    // returns -ENOENT and the event log has to fall back to syslog.
    RunResult runWithStandIn(const std::vector<std::string>& args, bool journalRuns)
    {
        const testsupport::ScopedEnv preload("LD_PRELOAD", QLXKV_JOURNAL_STANDIN);
        const testsupport::ScopedEnv file("QLXKV_TEST_JOURNAL", recordFile());
        const testsupport::ScopedEnv absent("QLXKV_TEST_JOURNAL_ABSENT", journalRuns ? nullptr : "1");
        return runTool(args);
    }
};

TEST_F(JournalTest, ARunSendsItsMilestonesWithTheirFields)
{
    setIni("CURRENT COM", "COMPORT", "4");
    setDiscoveredPorts({4});
    startSim(4);
    const RunResult run = runWithStandIn({}, true);
    stopSims();
    expectSuccessReported(run);

    const std::vector<Entry> started = journalEntries(0x40000001);
    ASSERT_EQ(started.size(), 1u) << testsupport::readFile(recordFile());
    EXPECT_TRUE(started[0].has("MESSAGE=QLXKVFlash: Run started"));
    EXPECT_TRUE(started[0].has("PRIORITY=6"));
    EXPECT_TRUE(started[0].has("SYSLOG_IDENTIFIER=QLXKVFlash"));
    EXPECT_TRUE(started[0].has("QLXKV_EVENT_ID=0x40000001"));
    EXPECT_TRUE(started[0].has("QLXKV_EVENT_TYPE=information"));

    const std::vector<Entry> port = journalEntries(0x40000003);
    ASSERT_EQ(port.size(), 1u);
    EXPECT_TRUE(port[0].has("QLXKV_PORT_TYPE=RS-232"));
    // The port field begins with a space and goes on past the port number, so only its prefix is
    // tested; rfind(text, 0) == 0 is a starts-with check.
    bool portField = false;
    for (const std::string& line : port[0].lines)
        portField = portField || line.rfind("QLXKV_PORT= ComPort=4,", 0) == 0;
    EXPECT_TRUE(portField) << testsupport::readFile(recordFile());

    ASSERT_EQ(journalEntries(0x00000005).size(), 1u);
    EXPECT_TRUE(journalEntries(0x00000005)[0].has("MESSAGE=QLXKVFlash: Run succeeded"));
    // Any syslog block here would have "syslog …" as its head and fail this check.
    for (const Entry& e : entries())
        EXPECT_EQ(e.head, "journal") << "nothing goes to syslog while a journal runs";
    // The event file stays, now with each event's meaning.
    bool described = false;
    // Reads the JSON-lines event file in the prefix; one line must carry both the identifier and
    // its text.
    for (const std::string& line : testsupport::lines(testsupport::readFile(prefix() + "/eventlog/Application.jsonl")))
        described = described || (line.find("\"eventId\":\"0x40000003\"") != std::string::npos &&
                                  line.find("\"text\":\"Port in use\"") != std::string::npos);
    EXPECT_TRUE(described);
}

TEST_F(JournalTest, AFailedRunCarriesItsResultCodeToTheJournalOrElseToSyslog)
{
    // With the port type set to RS-485, each pass is expected to fail with 50.
    setIni("CURRENT COM", "PORTTYPE", "RS-485");
    for (const bool journalRuns : {true, false}) {
        SCOPED_TRACE(journalRuns ? "journal" : "no journal");
        // Each pass starts from an empty record, so the no-journal pass does not see the first
        // pass's journal blocks, which would fail its check that no block is a journal entry.
        std::remove(recordFile().c_str());
        const RunResult run = runWithStandIn({}, journalRuns);
        expectFailureReportedOnce(run, 50);
        if (journalRuns) {
            const std::vector<Entry> failed = journalEntries(0xC0000006);
            ASSERT_EQ(failed.size(), 1u) << testsupport::readFile(recordFile());
            EXPECT_TRUE(failed[0].has("PRIORITY=3"));
            EXPECT_TRUE(failed[0].has("QLXKV_EVENT_TYPE=error"));
            EXPECT_TRUE(failed[0].has("QLXKV_RESULT_CODE=50"));
            EXPECT_TRUE(failed[0].has("QLXKV_STRING_2=50"));
            EXPECT_EQ(failed[0].lines.front().rfind("MESSAGE=QLXKVFlash: Run failed: 50, ", 0), 0u)
                << failed[0].lines.front();
        } else {
            std::size_t failures = 0;
            for (const Entry& e : entries()) {
                EXPECT_NE(e.head, "journal");
                // The head is "syslog 3 QLXKVFlash": priority 3 and the identifier the event log
                // passed to openlog.
                if (e.head == "syslog 3 QLXKVFlash" && !e.lines.empty() &&
                    e.lines[0].rfind("Run failed - event 0xC0000006 category 1: QLXKVFlash | 50 | ", 0) == 0)
                    ++failures;
            }
            EXPECT_EQ(failures, 1u) << testsupport::readFile(recordFile());
        }
    }
}

// Where a journal runs (a technician's PC, not CI), the entry is read back from it.
TEST_F(JournalTest, EventsReachARealJournal)
{
    // Needs both the journal socket and a working journalctl; otherwise the test is skipped rather
    // than failed.
    if (::access("/run/systemd/journal/socket", F_OK) != 0 || std::system("journalctl --version >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no systemd journal runs here";
    setIni("CURRENT COM", "PORTTYPE", "RS-485");
    runTool({});
    // Export output, filtered by message id and result code, covering only the last 60 seconds.
    const std::string query = "journalctl --no-pager -o export MESSAGE_ID=" + platform::journalMessageId(0xC0000006) +
                              " QLXKV_RESULT_CODE=50 --since=-60s 2>/dev/null";
    std::string found;
    // Polls up to 20 times, 100 ms apart (about 2 s), since the entry may not be readable at once;
    // found is cleared before each read, so only the last answer counts.
    for (int attempt = 0; attempt < 20 && found.find("QLXKV_RESULT_CODE=50") == std::string::npos; ++attempt) {
        ::usleep(100000);
        if (FILE* pipe = ::popen(query.c_str(), "r")) {
            char buffer[4096];
            std::size_t n = 0;
            found.clear();
            while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
                found.append(buffer, n);
            ::pclose(pipe);
        }
    }
    EXPECT_NE(found.find("QLXKV_RESULT_CODE=50"), std::string::npos) << "journalctl found: " << found;
}

} // namespace
} // namespace e2e
