// CProcessRunner: the side file's line handling, the child's end and its marker, Close
// with and without a stuck worker, and how the child is started.
#include "GuiTestSupport.h"

#include "gui/ProcessRunner.h"

#include <chrono>
#include <mutex>
#include <signal.h>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Keeps every text it is handed, and notes the completion marker by its address.
class RecordingRunner : public gui::CProcessRunner {
public:
    // Close runs in the destructor so the runner stops before the recorded vectors and the mutex
    // are destroyed. The callbacks may still be arriving while the test waits.
    ~RecordingRunner() override { Close(); }

    void outputText(const char* text) override
    {
        std::lock_guard lock(mutex_);
        // The marker is recognised by pointer identity with gui::kTaskCompleted. A child that
        // prints the same words is therefore stored as ordinary text.
        if (text == gui::kTaskCompleted)
            ++markers_;
        else
            texts_.push_back(text);
    }
    void errorText(const char* text) override
    {
        std::lock_guard lock(mutex_);
        errors_.push_back(text);
    }

    // Joins every stored text in order, so a test can compare the whole stream however the polls
    // happened to split it.
    std::string output() const
    {
        std::lock_guard lock(mutex_);
        std::string all;
        for (const auto& t : texts_)
            all += t;
        return all;
    }
    std::vector<std::string> texts() const
    {
        std::lock_guard lock(mutex_);
        return texts_;
    }
    std::vector<std::string> errors() const
    {
        std::lock_guard lock(mutex_);
        return errors_;
    }
    int markers() const
    {
        std::lock_guard lock(mutex_);
        return markers_;
    }
    // Clears only the texts. Errors and the marker count are kept, so checks on them see
    // everything since the runner was made.
    void clear()
    {
        std::lock_guard lock(mutex_);
        texts_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> texts_;
    std::vector<std::string> errors_;
    int markers_ = 0;
};

// Checks the predicate every 10 ms until it holds or the limit has passed. It returns true only if
// the predicate held, so a check against the default 10 s can pass late but never hangs.
template <class Predicate>
bool waitFor(Predicate done, std::chrono::milliseconds limit = 10s)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

class RunnerTest : public guitest::WorkingFolder {};

// One poll of a case: the side file is grown or replaced, and then Poll must hand on exactly the
// expected texts.
struct PollStep {
    const char* append;  // bytes added to the side file before this poll (null: replace it)
    const char* replace; // the side file's new content when append is null
    std::vector<std::string> expected; // texts handed on by this poll
};

struct PollCase {
    const char* what;
    std::vector<PollStep> steps;
};

TEST_F(RunnerTest, PollHandsOnNewTextWithLineBreaks)
{
    // Each LF goes out as CR LF, and an existing CR LF stays a single break. When new text starts
    // with a break, that poll hands on only the break and the rest follows at the next poll. For
    // example, "A" then "\nB\n" gives "A", then "\r\n", then "B\r\n".
    const std::vector<PollCase> cases = {
        {"two lines in one piece", {{"A\nB\n", nullptr, {"A\r\nB\r\n"}}}},
        {"text without a line feed goes as it is", {{"abc", nullptr, {"abc"}}, {"def\n", nullptr, {"def\r\n"}}}},
        {"nothing new, nothing sent", {{"A\n", nullptr, {"A\r\n"}}, {"", nullptr, {}}}},
        {"a leading line feed goes alone, the rest at the next poll",
         {{"A", nullptr, {"A"}}, {"\nB\n", nullptr, {"\r\n"}}, {"", nullptr, {"B\r\n"}}}},
        {"carriage return and line feed read as one line feed", {{"A\r\nB\r\n", nullptr, {"A\r\nB\r\n"}}}},
        {"a leading CR LF goes alone as one line break",
         {{"A", nullptr, {"A"}}, {"\r\nB", nullptr, {"\r\n"}}, {"", nullptr, {"B"}}}},
        {"a carriage return at the end waits for its line feed",
         {{"A\r", nullptr, {"A"}}, {"\nB", nullptr, {"\r\n"}}, {"", nullptr, {"B"}}}},
        {"empty lines", {{"A\n\n\nB", nullptr, {"A\r\n\r\n\r\nB"}}}},
        {"a new, shorter file is read from its start",
         {{"first run output\n", nullptr, {"first run output\r\n"}}, {nullptr, "new\n", {"new\r\n"}}}},
        {"8-bit text passes unchanged", {{"Gr\xC3\xBC\xC3\x9F\x65\n", nullptr, {"Gr\xC3\xBC\xC3\x9F\x65\r\n"}}}},
    };
    for (const PollCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts with no side file and a new runner, so no read position carries over
        // from one case to the next.
        unlink(gui::kDummyFile);
        RecordingRunner runner;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            SCOPED_TRACE("poll " + std::to_string(i + 1));
            const PollStep& step = c.steps[i];
            if (step.append != nullptr)
                writeFile(gui::kDummyFile, readFile(gui::kDummyFile) + step.append);
            else
                writeFile(gui::kDummyFile, step.replace);
            // Clearing before each poll means texts() holds only what this poll handed on.
            runner.clear();
            EXPECT_EQ(runner.Poll(), 1);
            EXPECT_EQ(runner.texts(), step.expected);
        }
    }
}

TEST_F(RunnerTest, PollCreatesAMissingSideFileAndReportsOneItCannotOpen)
{
    RecordingRunner runner;
    // The first poll creates a missing side file, sends nothing, and still returns 1.
    EXPECT_EQ(runner.Poll(), 1);
    EXPECT_TRUE(exists(gui::kDummyFile));
    EXPECT_TRUE(runner.texts().empty());

    unlink(gui::kDummyFile);
    ASSERT_EQ(mkdir(gui::kDummyFile, 0755), 0); // a folder cannot be opened as the side file
    // A side file that cannot be opened makes Poll return 0 and sends two texts through
    // outputText, not errorText.
    EXPECT_EQ(runner.Poll(), 0);
    EXPECT_EQ(runner.texts(), (std::vector<std::string>{"Unable to retrieve data \r\n", "Error Opening File"}));
    rmdir(gui::kDummyFile);

    // A side file that is a dangling link is not followed: its target is not created.
    runner.clear();
    // A dangling link is refused in the same way, with the same two texts, and its target is never
    // created.
    ASSERT_EQ(symlink("elsewhere.txt", gui::kDummyFile), 0);
    EXPECT_EQ(runner.Poll(), 0);
    EXPECT_EQ(runner.texts(), (std::vector<std::string>{"Unable to retrieve data \r\n", "Error Opening File"}));
    EXPECT_FALSE(exists("elsewhere.txt"));
    unlink(gui::kDummyFile);
}

TEST_F(RunnerTest, ChildOutputThenTheMarkerAndTheRunFilesAreGone)
{
    // Both flag files exist before the run. Together with the side file, they must be gone once
    // the child has ended.
    writeFile(gui::kRunFlagFile, "");
    writeFile(gui::kGuiFlagFile, "");
    RecordingRunner runner;
    // The words "Task Completed" from the child are text like any other.
    ASSERT_TRUE(runner.Run("sh -c \"printf 'A\\nTask Completed\\nB\\n' >> dummy.txt; sleep 0.3\""));
    EXPECT_TRUE(runner.hasChild());
    EXPECT_GT(runner.childId(), 0);
    // The marker arrives once, after all three lines, and "Task Completed" from the child is
    // counted only as text.
    ASSERT_TRUE(waitFor([&] { return runner.markers() > 0; }));
    EXPECT_EQ(runner.output(), "A\r\nTask Completed\r\nB\r\n");
    EXPECT_EQ(runner.markers(), 1);
    EXPECT_TRUE(waitFor([&] { return !runner.hasChild(); }));
    EXPECT_FALSE(exists(gui::kDummyFile));
    EXPECT_FALSE(exists(gui::kRunFlagFile));
    EXPECT_FALSE(exists(gui::kGuiFlagFile));
}

TEST_F(RunnerTest, ChildThatEndsAtOnceGivesOnlyTheMarker)
{
    RecordingRunner runner;
    // A child that writes nothing still yields the marker, with empty output.
    ASSERT_TRUE(runner.Run("true"));
    ASSERT_TRUE(waitFor([&] { return runner.markers() > 0; }));
    EXPECT_EQ(runner.output(), "");
}

TEST_F(RunnerTest, OutputWrittenJustBeforeTheEndIsNotLost)
{
    RecordingRunner runner;
    // Text with no line break, written as the child's last act, is handed on before the marker.
    ASSERT_TRUE(runner.Run("sh -c \"printf 'last words' >> dummy.txt\""));
    ASSERT_TRUE(waitFor([&] { return runner.markers() > 0; }));
    EXPECT_EQ(runner.output(), "last words");
}

// What a child writes just before it ends is read to the last byte before the marker: a
// failure report begins with a line feed, and a carriage return may be its last byte.
TEST_F(RunnerTest, LastWordsOfAChildReachTheOutputWhole)
{
    // Unlike the polling case, a trailing CR after the child has ended is sent as it is, rather
    // than waiting for a line feed. The first case traces to "A\r\n" from the earlier read, then
    // "\r\nError code = 33.\r\nDesc\r\n".
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"printf '\\nError code = 33.\\nDesc\\n'", "A\r\n\r\nError code = 33.\r\nDesc\r\n"},
        {"printf '\\r\\nB\\n\\nC'", "A\r\n\r\nB\r\n\r\nC"},
        {"printf 'last\\r'", "A\r\nlast\r"},
    };
    for (const auto& [lastWords, expected] : cases) {
        SCOPED_TRACE(lastWords);
        RecordingRunner runner;
        // The pause lets the first line be read while the child still runs.
        ASSERT_TRUE(runner.Run("sh -c \"printf 'A\\n' >> dummy.txt; sleep 0.3; " + lastWords + " >> dummy.txt\""));
        ASSERT_TRUE(waitFor([&] { return runner.markers() > 0; }));
        EXPECT_EQ(runner.output(), expected);
    }
}

TEST_F(RunnerTest, ChildHasNoTerminalNoInputAndTheParentsFolderAndOutput)
{
    RecordingRunner runner;
    // Session id (field 6 of /proc/self/stat), standard input and working folder of the child.
    const std::string script = writeScript(
        "probe.sh",
        "set -- $(cat /proc/$$/stat | sed 's/.*) //')\n"
        "echo \"sid=$4\" >> dummy.txt\n"
        "echo \"in=$(readlink /proc/$$/fd/0)\" >> dummy.txt\n"
        "echo \"pwd=$(pwd)\" >> dummy.txt\n"
        "echo \"out=$(readlink /proc/$$/fd/1)\" >> dummy.txt\n");
    ASSERT_TRUE(runner.Run(script));
    const pid_t child = runner.childId();
    ASSERT_TRUE(waitFor([&] { return runner.markers() > 0; }));
    char ownOut[256] = {};
    ASSERT_GT(readlink("/proc/self/fd/1", ownOut, sizeof ownOut - 1), 0);
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    // A session id equal to the child's pid means the child leads a new session and so has no
    // controlling terminal. Its standard input must be /dev/null, and its folder and standard
    // output must be the test's own.
    EXPECT_EQ(runner.output(), "sid=" + std::to_string(child) + "\r\nin=/dev/null\r\npwd=" + cwd + "\r\nout=" + ownOut
                                   + "\r\n");
    EXPECT_NE(getsid(0), child);
}

TEST_F(RunnerTest, ProgramThatCannotStartIsRefused)
{
    RecordingRunner runner;
    // Run fails with no child, and lastStartError carries the system's "No such file" text. An
    // empty command line and a script file that cannot be executed are refused too.
    EXPECT_FALSE(runner.Run("no-such-program-anywhere -s -g"));
    EXPECT_FALSE(runner.hasChild());
    EXPECT_NE(runner.lastStartError().find("No such file"), std::string::npos) << runner.lastStartError();
    EXPECT_FALSE(runner.Run(""));
    writeFile("not-executable", "#!/bin/sh\n");
    EXPECT_FALSE(runner.Run("./not-executable"));
}

TEST_F(RunnerTest, CloseStopsTheWorkerButNotTheChild)
{
    RecordingRunner runner;
    ASSERT_TRUE(runner.Run("sh -c \"echo started >> dummy.txt; exec sleep 30\""));
    const pid_t child = runner.childId();
    ASSERT_TRUE(waitFor([&] { return runner.output() == "started\r\n"; }));
    const auto before = std::chrono::steady_clock::now();
    // Close must return within a second, without sending the marker or an error. Signal 0 then
    // shows that the child still exists, so the test kills it by hand.
    runner.Close();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 1s);
    EXPECT_FALSE(runner.hasChild());
    EXPECT_EQ(runner.markers(), 0);
    EXPECT_TRUE(runner.errors().empty());
    EXPECT_EQ(kill(child, 0), 0) << "the child was stopped";
    kill(child, SIGKILL);
}

TEST_F(RunnerTest, NewRunAfterAnEarlierOneReadsOnlyItsOwnOutput)
{
    RecordingRunner runner;
    ASSERT_TRUE(runner.Run("sh -c \"echo 'a long first line of output' >> dummy.txt; exec sleep 30\""));
    const pid_t first = runner.childId();
    ASSERT_TRUE(waitFor([&] { return !runner.output().empty(); }));
    runner.Close();
    kill(first, SIGKILL);
    runner.clear();
    // The pause lets the runner be polling before the child writes. The expected output shows that
    // nothing of the first run's longer line comes through.
    ASSERT_TRUE(runner.Run("sh -c \"sleep 0.3; echo second >> dummy.txt\""));
    ASSERT_TRUE(waitFor([&] { return runner.markers() > 0; }));
    EXPECT_EQ(runner.output(), "second\r\n");
}

TEST_F(RunnerTest, TerminateEndsTheChild)
{
    RecordingRunner runner;
    ASSERT_TRUE(runner.Run("sleep 30"));
    const pid_t child = runner.childId();
    // terminateChild ends the child at once and returns true. With no child left, a second call
    // returns false.
    EXPECT_TRUE(runner.terminateChild());
    EXPECT_FALSE(runner.hasChild());
    EXPECT_NE(kill(child, 0), 0) << "the child still runs";
    EXPECT_FALSE(runner.terminateChild());
}

// The child replaces the side file with a FIFO that has no writer, so the worker's open blocks.
// Close then waits about five seconds (at least 4.9 s, under 7 s) and sends "The redir thread is
// dead" once through errorText.
TEST_F(RunnerTest, WorkerStuckOnTheSideFileIsGivenUpAfterFiveSeconds)
{
    // A side file that is a pipe without a writer keeps the worker's open from returning.
    RecordingRunner runner;
    // The worker may create a plain side file between the removal and mkfifo: try again.
    ASSERT_TRUE(runner.Run("sh -c \"until mkfifo dummy.txt 2>/dev/null; do rm -f dummy.txt; done; exec sleep 30\""));
    const pid_t child = runner.childId();
    // Half a second gives the loop time to create the FIFO before lstat checks its type.
    std::this_thread::sleep_for(500ms);
    struct stat st {};
    ASSERT_EQ(lstat(gui::kDummyFile, &st), 0);
    ASSERT_TRUE(S_ISFIFO(st.st_mode));
    const auto before = std::chrono::steady_clock::now();
    runner.Close();
    const auto took = std::chrono::steady_clock::now() - before;
    EXPECT_GE(took, 4900ms);
    EXPECT_LT(took, 7s);
    EXPECT_EQ(runner.errors(), std::vector<std::string>{"The redir thread is dead\r\n"});
    kill(child, SIGKILL);
}

TEST(CommandLine, SplitsAtBlanksAndKeepsQuotedWordsTogether)
{
    // Blanks and tabs separate words, and runs of them or outer blanks give no empty words. Double
    // quotes keep a word together and are dropped, so a pair of quotes with nothing inside yields
    // one empty word.
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"qlxkvflash -v -g", {"qlxkvflash", "-v", "-g"}},
        {"  qlxkvflash.exe   -f\t-g  ", {"qlxkvflash.exe", "-f", "-g"}},
        {"sh -c \"echo a b\"", {"sh", "-c", "echo a b"}},
        {"\"\" x", {"", "x"}},
        {"", {}},
    };
    for (const auto& [line, words] : cases)
        EXPECT_EQ(gui::splitCommandLine(line), words) << line;
}

} // namespace
