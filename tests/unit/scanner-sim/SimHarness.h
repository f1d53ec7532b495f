// Runs qlxkv-scanner-sim in a folder and prefix of the test's own and talks to it as the
// tool would: raw bytes on the COM link, exact-length replies with a time-out.
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "support/Files.h"
#include "support/TempDir.h"

using Bytes = std::vector<unsigned char>;

inline Bytes bytesOf(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

inline std::string textOf(const Bytes& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

using testsupport::readBytes;
using testsupport::writeBytes;

class SimHarness {
public:
    static constexpr int kCom = 5;

    ~SimHarness()
    {
        stop();
        closeClient();
    }

    const std::string& dir() const { return dir_; }
    std::string path(const std::string& name) const { return dir_ + "/" + name; }
    std::string linkPath() const { return dir_ + "/prefix/dosdevices/com" + std::to_string(kCom); }

    // Starts the program with the harness's port, prefix, ready file and trace, plus
    // extra; waits (bounded) until it reports ready. False when it did not come up.
    bool start(const std::vector<std::string>& extra = {})
    {
        std::vector<std::string> args = {QLXKV_SCANNER_SIM, "--com", std::to_string(kCom),
                                          "--prefix", dir_ + "/prefix", "--ready-file", path("ready"),
                                          "--trace", path("trace.txt"), "--lifetime", "120"};
        args.insert(args.end(), extra.begin(), extra.end());
        pid_ = ::fork();
        if (pid_ == 0) {
            const int devnull = ::open("/dev/null", O_WRONLY);
            ::dup2(devnull, 1);
            std::vector<char*> argv;
            for (auto& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        return waitFor([&] { return ::access(path("ready").c_str(), F_OK) == 0; }, 5000) && openClient();
    }

    // Runs the program to completion (for options that make it exit at once).
    static int runToEnd(const std::vector<std::string>& extra)
    {
        std::string command = std::string(QLXKV_SCANNER_SIM);
        for (const auto& a : extra)
            command += " '" + a + "'";
        command += " >/dev/null 2>&1";
        const int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // SIGTERM, then a bounded wait. Returns the exit status, -1 when it had to be killed.
    int stop()
    {
        if (pid_ <= 0)
            return -1;
        ::kill(pid_, SIGTERM);
        int status = 0;
        for (int i = 0; i < 100; ++i) {
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return -1;
    }

    bool openClient()
    {
        closeClient();
        fd_ = ::open(linkPath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd_ < 0)
            return false;
        termios t{};
        ::tcgetattr(fd_, &t);
        ::cfmakeraw(&t);
        t.c_cc[VMIN] = 1;
        t.c_cc[VTIME] = 0;
        ::tcsetattr(fd_, TCSANOW, &t);
        return true;
    }

    // The baud rate of the client's end of the line (what --pace follows).
    void setBaud(speed_t speed) const
    {
        termios t{};
        ::tcgetattr(fd_, &t);
        ::cfsetispeed(&t, speed);
        ::cfsetospeed(&t, speed);
        ::tcsetattr(fd_, TCSANOW, &t);
    }

    void closeClient()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

    void send(const Bytes& request) const
    {
        ASSERT_EQ(::write(fd_, request.data(), request.size()), static_cast<ssize_t>(request.size()));
    }

    // Up to count bytes within waitMs; hungUp tells whether the link went away.
    Bytes receive(std::size_t count, int waitMs = 2000, bool* hungUp = nullptr) const
    {
        Bytes got;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
        if (hungUp != nullptr)
            *hungUp = false;
        while (got.size() < count) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now()).count();
            if (left <= 0)
                break;
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left)) <= 0)
                break;
            unsigned char chunk[4096];
            const ssize_t n = ::read(fd_, chunk, std::min(sizeof chunk, count - got.size()));
            if (n <= 0) {
                if (n < 0 && errno == EAGAIN)
                    continue;
                if (hungUp != nullptr)
                    *hungUp = true;
                break;
            }
            got.insert(got.end(), chunk, chunk + n);
        }
        return got;
    }

    // One exchange: the request, then exactly replyLength bytes, and nothing after them.
    Bytes exchange(const Bytes& request, std::size_t replyLength)
    {
        send(request);
        Bytes reply = receive(replyLength);
        EXPECT_TRUE(receive(1, 100).empty()) << "the reply is longer than " << replyLength;
        return reply;
    }

    std::string exchange(const std::string& request, std::size_t replyLength)
    {
        return textOf(exchange(bytesOf(request), replyLength));
    }

    template <typename Predicate>
    static bool waitFor(Predicate done, int ms)
    {
        for (int waited = 0; waited < ms; waited += 20) {
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return done();
    }

private:
    testsupport::TempDir temp_{"qlxkv-sim-test"};
    std::string dir_ = temp_.str();
    pid_t pid_ = -1;
    int fd_ = -1;
};
