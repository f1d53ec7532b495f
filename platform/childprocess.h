// Process facility: a child program started without a terminal, its output not
// redirected, watched for its end and stopped on request.
//
// The child gets a session of its own (so no controlling terminal: a console program that
// asks the terminal anything gets no answer rather than the user's shell), standard input
// from /dev/null, and the parent's standard output and error as they are. The parent's
// environment goes with it.
//
// A child is watched through a process file descriptor, so its end can be waited for
// together with a StopEvent and a process id that the system hands to someone else after
// the child has been reaped is never signalled. Every child is reaped: when its
// ChildProcess goes away while the child still runs, a small detached thread waits for it.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <vector>

namespace platform {

// The system's number of a process.
using ProcessId = pid_t;

// A manual-reset event: once set it stays set until reset; waiters see it together with
// a child's end (ChildProcess::waitForExitOr).
class StopEvent {
public:
    StopEvent();
    ~StopEvent();
    StopEvent(const StopEvent&) = delete;
    StopEvent& operator=(const StopEvent&) = delete;

    bool valid() const { return fd_ >= 0; }
    void set();
    void reset();
    bool isSet() const;
    // The descriptor that is readable while the event is set.
    int fd() const { return fd_; }

private:
    int fd_ = -1;
};

class ChildProcess {
public:
    enum class Wait { Exited, Event, TimedOut, Failed };

    // Starts argv[0] (a path; no PATH search here, see findProgram) with the arguments
    // argv[1...] in workingDir (empty: the parent's). Returns null and fills *error (when
    // given) with the system's text when the program cannot be started.
    static std::shared_ptr<ChildProcess> start(const std::vector<std::string>& argv,
                                               const std::string& workingDir = {},
                                               std::string* error = nullptr);

    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    ProcessId id() const { return pid_; }

    // Waits up to timeoutMs (negative: without end) for the child's end or for event
    // (which may be null). The child is reaped when it has ended.
    Wait waitForExitOr(const StopEvent* event, int timeoutMs);

    // True once the child has ended (reaps it); never blocks.
    bool hasExited();

    // The child's exit status as the shell shows it (128 + signal for a killed child);
    // -1 while it runs.
    int exitStatus();

    // Ends the child at once (SIGKILL to its process group, which is its own session) and
    // reaps it. True when it has ended afterwards.
    bool terminate();

private:
    ChildProcess(pid_t pid, int pidFd);
    bool reapLocked(bool block);

    pid_t pid_;
    int pidFd_;
    std::mutex mutex_;
    bool reaped_ = false;
    int status_ = -1;
};

// The path of the program name: a name with a '/' is taken as it stands; otherwise each
// folder of $PATH is tried. Empty when no executable file is found.
std::string findProgram(const std::string& name);

// True when path is a file this process may execute.
bool isExecutable(const std::string& path);

// The folder of the running program's own executable, without a trailing slash.
std::string ownExecutableDir();

} // namespace platform
