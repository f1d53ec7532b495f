// Child processes through posix_spawn (own session, working folder set in the child) and
// process file descriptors; see childprocess.h.
#include "platform/childprocess.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// posix_spawn is handed this so the child gets the parent's environment.
extern char** environ;

namespace platform {

namespace {

// The C library's own declarations of these two are not usable from C++ on every
// release, so they go through the system call directly.
int openProcessFd(pid_t pid)
{
    // The syscall gives -1 on failure; start() keeps that -1 and the waits then fall back to
    // polling.
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

int signalProcessFd(int pidFd, int signal)
{
    return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidFd, signal, nullptr, 0));
}

} // namespace

// Non-blocking so reset() can drain the counter until read fails; close-on-exec keeps the
// descriptor out of spawned children. When eventfd fails fd_ stays -1, set() and reset() do
// nothing and isSet() is false.
StopEvent::StopEvent() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

StopEvent::~StopEvent()
{
    if (fd_ >= 0)
        ::close(fd_);
}

void StopEvent::set()
{
    // Writing only while unset keeps the counter at 1, so the event acts as a flag rather than a
    // count.
    if (fd_ < 0 || isSet())
        return;
    const std::uint64_t one = 1;
    ssize_t n;
    do {
        n = ::write(fd_, &one, sizeof one);
    } while (n < 0 && errno == EINTR);
}

void StopEvent::reset()
{
    std::uint64_t count = 0;
    // An eventfd read returns the whole counter and zeroes it; the loop ends when the non-blocking
    // read fails on a zero counter.
    while (fd_ >= 0 && ::read(fd_, &count, sizeof count) > 0) {
    }
}

bool StopEvent::isSet() const
{
    if (fd_ < 0)
        return false;
    pollfd p{fd_, POLLIN, 0};
    // A zero timeout makes this a check that never waits; the descriptor is readable exactly while
    // the counter is non-zero.
    return ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN) != 0;
}

std::shared_ptr<ChildProcess> ChildProcess::start(const std::vector<std::string>& argv,
                                                  const std::string& workingDir, std::string* error)
{
    // Turns an errno value into the caller's error text and a null result.
    auto fail = [error](int code) -> std::shared_ptr<ChildProcess> {
        if (error != nullptr)
            *error = std::strerror(code);
        return nullptr;
    };
    // An empty argv or an empty program path is refused as ENOENT without trying to spawn.
    if (argv.empty() || argv[0].empty())
        return fail(ENOENT);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    // The child's standard input is /dev/null; output and error are inherited unchanged.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (!workingDir.empty())
        posix_spawn_file_actions_addchdir_np(&actions, workingDir.c_str());
    // Its own session: no controlling terminal, and a process group that terminate() can
    // end as a whole. Signal dispositions and mask back to the defaults, whatever the
    // toolkit of the parent changed.
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    // The signal mask and default set above take effect only with these flags; POSIX_SPAWN_SETSID
    // gives the child its own session.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    // posix_spawn wants a null-terminated char* array; the pointers point into argv's strings,
    // which live until the call returns.
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, argv[0].c_str(), &actions, &attr, args.data(), environ);
    // Both objects are destroyed whether or not the spawn succeeded.
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // posix_spawn returns the error number itself rather than setting errno.
    if (rc != 0)
        return fail(rc);

    // Only this object reaps the child, so its id cannot be reused before pidfd_open.
    const int pidFd = openProcessFd(pid);
    // The constructor is private, so make_shared cannot reach it; a pidFd of -1 still gives a
    // working object whose waits poll.
    return std::shared_ptr<ChildProcess>(new ChildProcess(pid, pidFd));
}

ChildProcess::ChildProcess(pid_t pid, int pidFd) : pid_(pid), pidFd_(pidFd) {}

ChildProcess::~ChildProcess()
{
    // A non-blocking reap decides: a child that has ended is reaped here; one that still runs is
    // left to a detached thread that blocks in waitpid on the copied pid, so no zombie remains
    // after the object is gone.
    bool running = false;
    {
        std::lock_guard lock(mutex_);
        running = !reapLocked(false);
    }
    if (pidFd_ >= 0)
        ::close(pidFd_);
    if (running) {
        const pid_t pid = pid_;
        std::thread([pid] {
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    }
}

// True once the child is reaped; reaped_ caches that so waitpid is never called again for an id
// the system may have reused. With block false, WNOHANG gives 0 while the child runs. A waitpid
// error other than EINTR also counts as reaped but leaves status_ at -1.
bool ChildProcess::reapLocked(bool block)
{
    if (reaped_)
        return true;
    int status = 0;
    pid_t r;
    do {
        r = ::waitpid(pid_, &status, block ? 0 : WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r == 0)
        return false;
    reaped_ = true;
    if (r == pid_)
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return true;
}

ChildProcess::Wait ChildProcess::waitForExitOr(const StopEvent* event, int timeoutMs)
{
    {
        std::lock_guard lock(mutex_);
        // A child that has already ended is reported at once, whatever the event says.
        if (reapLocked(false))
            return Wait::Exited;
    }
    if (pidFd_ < 0) {
        // Without a process descriptor: look at the child and the event every 10 ms.
        const auto step = 10;
        // A negative timeout loops without end; timeoutMs 25 checks after 10, 20 and 30 ms slept,
        // so up to 30 ms pass before TimedOut.
        for (int waited = 0; timeoutMs < 0 || waited < timeoutMs; waited += step) {
            if (event != nullptr && event->isSet())
                return Wait::Event;
            ::usleep(step * 1000);
            std::lock_guard lock(mutex_);
            if (reapLocked(false))
                return Wait::Exited;
        }
        return Wait::TimedOut;
    }
    // With a null event the second slot holds -1, which poll ignores; the process descriptor turns
    // readable when the child ends.
    pollfd fds[2] = {{pidFd_, POLLIN, 0}, {event != nullptr ? event->fd() : -1, POLLIN, 0}};
    int r;
    do {
        r = ::poll(fds, 2, timeoutMs);
    } while (r < 0 && errno == EINTR);
    if (r < 0)
        return Wait::Failed;
    if (r == 0)
        return Wait::TimedOut;
    // The process descriptor is looked at first, so when both are ready the child's end wins over
    // the event; the blocking reap cannot hang because the child has already ended.
    if (fds[0].revents != 0) {
        std::lock_guard lock(mutex_);
        reapLocked(true);
        return Wait::Exited;
    }
    return Wait::Event;
}

bool ChildProcess::hasExited()
{
    std::lock_guard lock(mutex_);
    return reapLocked(false);
}

int ChildProcess::exitStatus()
{
    std::lock_guard lock(mutex_);
    reapLocked(false);
    return status_;
}

bool ChildProcess::terminate()
{
    std::lock_guard lock(mutex_);
    if (reapLocked(false))
        return true;
    // The group first (the child leads it), then the child itself through its descriptor
    // in case it left the group.
    ::kill(-pid_, SIGKILL);
    if (pidFd_ >= 0)
        signalProcessFd(pidFd_, SIGKILL);
    else
        ::kill(pid_, SIGKILL);
    // A blocking waitpid never returns 0, so this reap returns true.
    return reapLocked(true);
}

std::string findProgram(const std::string& name)
{
    auto executable = [](const std::string& path) {
        struct stat st {};
        // stat follows symlinks; requiring a regular file keeps a folder with its execute bit from
        // being taken.
        return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
    };
    if (name.empty())
        return {};
    if (name.find('/') != std::string::npos)
        return executable(name) ? name : std::string();
    const char* path = std::getenv("PATH");
    // Without PATH a fixed list is searched; an empty entry means the current folder. PATH
    // "/usr/bin:" tries "/usr/bin/name" and then "./name".
    std::string folders = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
    std::size_t pos = 0;
    // The loop runs with pos equal to the size as well, so a trailing ':' still yields its empty
    // entry; pos then passes the size and the loop ends.
    while (pos <= folders.size()) {
        auto colon = folders.find(':', pos);
        if (colon == std::string::npos)
            colon = folders.size();
        std::string dir = folders.substr(pos, colon - pos);
        if (dir.empty())
            dir = ".";
        const std::string candidate = dir + "/" + name;
        if (executable(candidate))
            return candidate;
        pos = colon + 1;
    }
    return {};
}

std::string ownExecutableDir()
{
    char buffer[PATH_MAX];
    // readlink adds no terminator, so the returned length n builds the string; a failed read gives
    // ".".
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0)
        return ".";
    std::string path(buffer, static_cast<std::size_t>(n));
    const auto slash = path.rfind('/');
    // "/usr/bin/tool" gives "/usr/bin"; "/tool" gives "/" instead of an empty string.
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool isExecutable(const std::string& path)
{
    // Unlike the check in findProgram, this does not require a regular file.
    return ::access(path.c_str(), X_OK) == 0;
}

} // namespace platform
