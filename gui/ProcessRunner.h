// CProcessRunner: starts a console program as a child without a terminal and follows what
// it writes into "dummy.txt" in the working directory, from a worker thread that polls the
// file every 100 ms and watches for the child's end or a stop request.
//
// Text reaches the owner through outputText and errorText, called on the worker thread
// (and on the caller's thread for texts of Close and Run). The end of a child is reported
// by outputText with the very pointer kTaskCompleted, never by a text that merely reads
// the same: a child that prints those words does not end the run.
#pragma once

#include "platform/childprocess.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace gui {

// The side file of a run and the two files that a run deletes at its end.
inline constexpr char kDummyFile[] = "dummy.txt";
inline constexpr char kRunFlagFile[] = "rF";
inline constexpr char kGuiFlagFile[] = "gF";

// The completion marker; see above.
inline constexpr char kTaskCompleted[] = "Task Completed";

class CProcessRunner {
public:
    CProcessRunner();
    virtual ~CProcessRunner();
    CProcessRunner(const CProcessRunner&) = delete;
    CProcessRunner& operator=(const CProcessRunner&) = delete;

    // Text from the child's side file, the failure texts of Poll and the completion marker.
    virtual void outputText(const char* text);
    // Failure texts of the runner itself.
    virtual void errorText(const char* text);
    // Stops the worker (at most kCloseWaitMs, then it is cancelled) and releases the
    // handles of the run. The child itself is not stopped.
    virtual void Close();

    // Starts the command line (words separated by blanks; double quotes group) in the
    // working directory, and the worker that follows it. True when both started. A side
    // file that an earlier run left is removed first.
    bool Run(const std::string& commandLine);

    // Reads what is new in the side file and hands it to outputText; 1 when the file could
    // be read, 0 when it could not be opened (its two failure texts were sent).
    int Poll();

    // True while a child is recorded (from Run until its end was seen or Close).
    bool hasChild() const;
    // Ends the recorded child at once and forgets it; false when there was none.
    bool terminateChild();
    // The process id of the recorded child; 0 when none.
    platform::ProcessId childId() const;

    // Why the last Run returned false, in the system's words.
    std::string lastStartError() const;

    static constexpr int kPollPeriodMs = 100;
    static constexpr int kCloseWaitMs = 5000;

protected:
    // The program to start for the first word of a command line: here the word looked up
    // on PATH (taken as it stands when it holds a '/').
    virtual std::string programPath(const std::string& name) const;

private:
    struct WorkerState;
    // Poll's work; once the child has ended a carriage return at the end is not held back
    // for its line feed. *advanced (when given) tells whether any byte was taken.
    int pollSideFile(bool childEnded, bool* advanced);
    // After the child's end: polls until the side file yields nothing new.
    void drainSideFile();
    int workerMain(const std::shared_ptr<platform::StopEvent>& stop,
                   const std::shared_ptr<platform::ChildProcess>& child);

    mutable std::mutex mutex_;
    std::thread worker_;
    std::shared_ptr<platform::StopEvent> stopEvent_;
    std::thread::id workerId_;
    const int pollPeriodMs_ = kPollPeriodMs;
    std::shared_ptr<platform::ChildProcess> child_;
    platform::ProcessId childId_ = 0;
    std::uint64_t fileSizeSeen_ = 0;
    std::uint64_t readOffset_ = 0;
    std::shared_ptr<WorkerState> workerState_;
    std::string lastStartError_;
};

// Splits a command line into words: blanks separate, double quotes group (and are dropped).
std::vector<std::string> splitCommandLine(const std::string& commandLine);

} // namespace gui
