// CProcessRunner: the child, the worker that tails its side file, and Close's bound.
#include "gui/ProcessRunner.h"

#include "platform/fileio.h"
#include "platform/threadcancel.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>

namespace gui {

// The worker runs with cancellation blocked and lets a pending cancel act only inside
// its blocking calls (opening and reading the side file, waiting for the child), where it
// holds nothing that an unwinding could leave behind.
using platform::cancellable;

namespace {

// The side file's text as a text-mode read gives it (carriage return and line feed read
// as a line feed), with every line feed sent as a line break for the output box.
std::string asOutputText(const std::string& raw)
{
    std::string out;
    out.reserve(raw.size() + raw.size() / 8);
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n')
            continue;
        if (raw[i] == '\n')
            out += "\r\n";
        else
            out += raw[i];
    }
    return out;
}

} // namespace

struct CProcessRunner::WorkerState {
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
};

std::vector<std::string> splitCommandLine(const std::string& commandLine)
{
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    bool quoted = false;
    for (char c : commandLine) {
        if (c == '"') {
            quoted = !quoted;
            inWord = true;
        } else if ((c == ' ' || c == '\t') && !quoted) {
            if (inWord)
                words.push_back(word);
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord)
        words.push_back(word);
    return words;
}

CProcessRunner::CProcessRunner() = default;

CProcessRunner::~CProcessRunner()
{
    // A derived runner has already run its own Close; this one only releases what is left.
    CProcessRunner::Close();
}

void CProcessRunner::outputText(const char*) {}

void CProcessRunner::errorText(const char*) {}

std::string CProcessRunner::programPath(const std::string& name) const
{
    return platform::findProgram(name);
}

bool CProcessRunner::Run(const std::string& commandLine)
{
    std::vector<std::string> words = splitCommandLine(commandLine);
    const std::string program = words.empty() ? std::string() : programPath(words[0]);
    if (program.empty()) {
        std::lock_guard lock(mutex_);
        lastStartError_ = (words.empty() ? std::string("(no program)") : words[0]) + ": "
            + std::strerror(ENOENT);
        return false;
    }
    words[0] = program;
    // What an earlier run left in the side file is not this run's output: the first poll
    // could come before the console program removes it.
    platform::removeFileName(kDummyFile);
    std::string error;
    const auto child = platform::ChildProcess::start(words, {}, &error);
    std::lock_guard lock(mutex_);
    if (!child) {
        lastStartError_ = program + ": " + error;
        return false;
    }
    child_ = child;
    childId_ = child->id();
    fileSizeSeen_ = 0;
    readOffset_ = 0;
    stopEvent_ = std::make_shared<platform::StopEvent>();
    workerState_ = std::make_shared<WorkerState>();
    // The worker is created under the lock, so its own Close sees it recorded.
    try {
        if (!stopEvent_->valid())
            throw std::system_error(errno, std::generic_category());
        auto stop = stopEvent_;
        auto state = workerState_;
        worker_ = std::thread([this, stop, child, state] {
            platform::blockCancellation();
            workerMain(stop, child);
            // Nothing of the runner is touched from here on: it may be gone.
            {
                std::lock_guard doneLock(state->mutex);
                state->done = true;
            }
            state->ended.notify_all();
        });
        workerId_ = worker_.get_id();
    } catch (const std::system_error& e) {
        lastStartError_ = e.what();
        stopEvent_.reset();
        child_.reset();
        childId_ = 0;
        workerState_.reset();
        return false;
    }
    return true;
}

int CProcessRunner::workerMain(const std::shared_ptr<platform::StopEvent>& stop,
                               const std::shared_ptr<platform::ChildProcess>& child)
{
    // Nothing in the system writes "rF" or "gF", so the worker does not wait on "rF" at
    // its start; both are only cleaned up at the end of a run.
    while (Poll() == 1) {
        const auto waited = cancellable([&] { return child->waitForExitOr(stop.get(), pollPeriodMs_); });
        if (waited == platform::ChildProcess::Wait::Event)
            return 1;
        if (waited == platform::ChildProcess::Wait::Exited) {
            drainSideFile();
            outputText(kTaskCompleted);
            platform::removeFileName(kGuiFlagFile);
            platform::removeFileName(kRunFlagFile);
            platform::removeFileName(kDummyFile);
            {
                std::lock_guard lock(mutex_);
                fileSizeSeen_ = 0;
                readOffset_ = 0;
            }
            Close();
            return 0;
        }
        if (waited == platform::ChildProcess::Wait::Failed)
            cancellable([this] { std::this_thread::sleep_for(std::chrono::milliseconds(pollPeriodMs_)); });
    }
    return 0;
}

int CProcessRunner::Poll()
{
    return pollSideFile(false, nullptr);
}

void CProcessRunner::drainSideFile()
{
    // The child has ended, so nothing more is coming: its last words (a failure report
    // begins with a line feed, which a poll hands on alone) are read to the last byte.
    bool advanced = true;
    while (advanced) {
        if (pollSideFile(true, &advanced) != 1)
            return;
    }
}

int CProcessRunner::pollSideFile(bool childEnded, bool* advanced)
{
    if (advanced != nullptr)
        *advanced = false;
    // Never through a link: a dangling one would make us create its target wherever it points.
    const auto file = cancellable([] { return platform::FollowedFile::openOrCreate(kDummyFile); });
    if (file == nullptr) {
        outputText("Unable to retrieve data \r\n");
        outputText("Error Opening File");
        return 0;
    }
    std::uint64_t length = 0;
    if (!file->length(&length))
        return 1;

    std::uint64_t offset = 0;
    {
        std::lock_guard lock(mutex_);
        // A shorter file than last seen is a new one (the console program removes an old
        // side file when it starts): follow it from its start.
        if (length < fileSizeSeen_) {
            fileSizeSeen_ = 0;
            readOffset_ = 0;
        }
        if (length <= fileSizeSeen_)
            return 1;
        offset = readOffset_;
    }

    std::string raw;
    char chunk[4096];
    for (;;) {
        const long n = cancellable([&] { return file->readAt(chunk, sizeof chunk, offset + raw.size()); });
        if (n <= 0)
            break;
        raw.append(chunk, static_cast<std::size_t>(n));
    }

    std::string text;
    std::size_t consumed = 0;
    if (!raw.empty() && (raw[0] == '\n' || raw.compare(0, 2, "\r\n") == 0)) {
        // A leading line break goes alone; the rest follows at the next poll.
        text = "\r\n";
        consumed = raw[0] == '\n' ? 1 : 2;
    } else {
        // A carriage return at the very end may be the first half of a line break that
        // is still being written: it waits for the next poll, unless the child has ended.
        consumed = raw.size();
        if (!childEnded && consumed > 0 && raw[consumed - 1] == '\r')
            --consumed;
        text = asOutputText(raw.substr(0, consumed));
    }
    {
        std::lock_guard lock(mutex_);
        readOffset_ = offset + consumed;
        fileSizeSeen_ = readOffset_;
    }
    if (advanced != nullptr)
        *advanced = consumed > 0;
    if (!text.empty())
        outputText(text.c_str());
    return 1;
}

void CProcessRunner::Close()
{
    std::thread worker;
    std::shared_ptr<platform::StopEvent> stop;
    std::shared_ptr<WorkerState> state;
    {
        std::lock_guard lock(mutex_);
        if (worker_.joinable()) {
            if (std::this_thread::get_id() == workerId_)
                worker_.detach(); // the worker ends by itself right after this
            else
                worker = std::move(worker_);
        }
        stop = std::move(stopEvent_);
        state = std::move(workerState_);
        child_.reset();
        childId_ = 0;
        workerId_ = {};
    }
    if (!worker.joinable())
        return;
    stop->set();
    bool ended = false;
    {
        std::unique_lock lock(state->mutex);
        ended = state->ended.wait_for(lock, std::chrono::milliseconds(kCloseWaitMs), [&] { return state->done; });
    }
    if (!ended) {
        errorText("The redir thread is dead\r\n");
        platform::cancelThread(worker);
    }
    worker.join();
}

bool CProcessRunner::hasChild() const
{
    std::lock_guard lock(mutex_);
    return child_ != nullptr;
}

platform::ProcessId CProcessRunner::childId() const
{
    std::lock_guard lock(mutex_);
    return childId_;
}

bool CProcessRunner::terminateChild()
{
    std::shared_ptr<platform::ChildProcess> child;
    {
        std::lock_guard lock(mutex_);
        child = std::move(child_);
        childId_ = 0;
    }
    return child != nullptr && child->terminate();
}

std::string CProcessRunner::lastStartError() const
{
    std::lock_guard lock(mutex_);
    return lastStartError_;
}

} // namespace gui
