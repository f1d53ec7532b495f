// The scripted scanner end of a pseudo-terminal; see PtyPeer.h.
#include "PtyPeer.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

Bytes bytesOf(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

PtyPeer::PtyPeer(const std::string& prefixDir, int comNumber)
{
    masterFd_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (masterFd_ < 0 || grantpt(masterFd_) != 0 || unlockpt(masterFd_) != 0)
        throw std::runtime_error("cannot create a pseudo-terminal");
    const char* slave = ptsname(masterFd_);
    if (slave == nullptr)
        throw std::runtime_error("pseudo-terminal has no name");
    slavePath_ = slave;
    const std::string dir = prefixDir + "/dosdevices";
    ::mkdir(prefixDir.c_str(), 0755);
    ::mkdir(dir.c_str(), 0755);
    linkPath_ = dir + "/com" + std::to_string(comNumber);
    ::unlink(linkPath_.c_str());
    if (::symlink(slave, linkPath_.c_str()) != 0)
        throw std::runtime_error("cannot link the pseudo-terminal as a COM port");
    thread_ = std::thread([this] { run(); });
}

PtyPeer::~PtyPeer()
{
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
    if (masterFd_ >= 0)
        ::close(masterFd_);
    // A newer peer may have taken the link over; leave it alone then.
    char target[256] = {};
    if (::readlink(linkPath_.c_str(), target, sizeof target - 1) > 0 && slavePath_ == target)
        ::unlink(linkPath_.c_str());
}

void PtyPeer::play(std::vector<Step> steps)
{
    std::lock_guard lock(mutex_);
    steps_ = std::move(steps);
    nextStep_ = 0;
    consumed_ = received_.size();
    scriptDone_ = steps_.empty();
}

bool PtyPeer::finish(int timeoutMs)
{
    std::unique_lock lock(mutex_);
    const bool done = changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return scriptDone_; });
    lock.unlock();
    // Anything the tool sends right after the last answer is on its way through the
    // terminal; give it the time to arrive.
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    return done;
}

Bytes PtyPeer::received()
{
    std::lock_guard lock(mutex_);
    return received_;
}

void PtyPeer::unplug()
{
    if (masterFd_ < 0)
        return;
    // The COM link first leads nowhere, as the node of an unplugged device is gone: the
    // kernel hands the number of a closed pseudo-terminal to the next one opened, maybe by
    // a test running beside this one, and an open through a link left pointing at it would
    // take that terminal instead of failing.
    const std::string nowhere = linkPath_ + ".unplugged";
    const std::string temp = linkPath_ + ".new";
    ::unlink(temp.c_str());
    if (::symlink(nowhere.c_str(), temp.c_str()) != 0 || ::rename(temp.c_str(), linkPath_.c_str()) != 0)
        ::unlink(temp.c_str());
    ::close(masterFd_);
    masterFd_ = -1;
}

void PtyPeer::dropLink()
{
    {
        std::lock_guard lock(mutex_);
        unplug();
    }
    // The kernel hangs the terminal's other end up a moment later, not at once.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

void PtyPeer::readAvailable(int pollMs)
{
    int fd = -1;
    {
        std::lock_guard lock(mutex_);
        fd = masterFd_;
    }
    if (fd < 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(pollMs));
        return;
    }
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, pollMs);
    if (ready <= 0)
        return;
    if ((p.revents & POLLIN) == 0) {
        // No terminal end is open right now (the tool closed the port): nothing to read.
        std::this_thread::sleep_for(std::chrono::milliseconds(pollMs));
        return;
    }
    std::uint8_t buffer[4096];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(pollMs));
        return;
    }
    std::lock_guard lock(mutex_);
    received_.insert(received_.end(), buffer, buffer + n);
}

void PtyPeer::run()
{
    while (!stop_) {
        readAvailable(2);
        std::unique_lock lock(mutex_);
        if (scriptDone_ || masterFd_ < 0)
            continue;
        const Step& step = steps_[nextStep_];
        if (received_.size() - consumed_ < step.expect)
            continue;
        consumed_ += step.expect;
        std::size_t written = 0;
        while (written < step.reply.size() && masterFd_ >= 0) {
            const ssize_t n = ::write(masterFd_, step.reply.data() + written, step.reply.size() - written);
            if (n > 0)
                written += static_cast<std::size_t>(n);
            else if (errno != EAGAIN && errno != EINTR)
                break;
        }
        if (step.dropLink) {
            // Let the answer reach the tool's side before the terminal goes away.
            lock.unlock();
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            lock.lock();
            unplug();
        }
        if (++nextStep_ == steps_.size()) {
            scriptDone_ = true;
            changed_.notify_all();
        }
    }
    std::lock_guard lock(mutex_);
    scriptDone_ = true;
    changed_.notify_all();
}
