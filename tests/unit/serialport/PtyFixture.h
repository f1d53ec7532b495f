// A pseudo-terminal published as COM n in a prefix of the test's own, standing in for
// the scanner's end of the cable: the test writes the scanner's bytes on the master and
// reads what the handler sent there.
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include "support/ScopedEnv.h"
#include "support/TempDir.h"

class PtyFixture : public ::testing::Test {
protected:
    static constexpr int kCom = 7;

    void SetUp() override
    {
        prefix_ = temp_.str();
        prefixVariable_.emplace("QLXKV_PREFIX", prefix_);
        sleepScale_.emplace("QLXKV_SLEEP_SCALE", nullptr);
        ASSERT_EQ(::mkdir((prefix_ + "/dosdevices").c_str(), 0755), 0);
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master_, 0);
        ASSERT_EQ(::grantpt(master_), 0);
        ASSERT_EQ(::unlockpt(master_), 0);
        slavePath_ = ::ptsname(master_);
        // Held open so the terminal's settings can be read back while the handler owns it.
        slave_ = ::open(slavePath_.c_str(), O_RDWR | O_NOCTTY);
        ASSERT_GE(slave_, 0);
        termios t{};
        ::tcgetattr(slave_, &t);
        ::cfmakeraw(&t);
        ::tcsetattr(slave_, TCSANOW, &t);
        ASSERT_EQ(::symlink(slavePath_.c_str(), (prefix_ + "/dosdevices/com" + std::to_string(kCom)).c_str()), 0);
    }

    void TearDown() override
    {
        if (slave_ >= 0)
            ::close(slave_);
        if (master_ >= 0)
            ::close(master_);
        sleepScale_.reset();
        prefixVariable_.reset();
    }

    static std::string portName(int com = kCom) { return "\\\\.\\COM" + std::to_string(com); }

    void scannerSends(const std::vector<unsigned char>& bytes)
    {
        ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    // What reached the scanner's end within waitMs.
    std::vector<unsigned char> scannerReceived(int waitMs = 200)
    {
        std::vector<unsigned char> got;
        pollfd p{master_, POLLIN, 0};
        while (::poll(&p, 1, waitMs) > 0 && (p.revents & POLLIN)) {
            unsigned char chunk[4096];
            const ssize_t n = ::read(master_, chunk, sizeof chunk);
            if (n <= 0)
                break;
            got.insert(got.end(), chunk, chunk + n);
            waitMs = 50;
        }
        return got;
    }

    termios lineSettings() const
    {
        termios t{};
        ::tcgetattr(slave_, &t);
        return t;
    }

    void closeScannerEnd()
    {
        ::close(slave_);
        slave_ = -1;
        ::close(master_);
        master_ = -1;
    }

    testsupport::TempDir temp_{"qlxkv-serialport"};
    std::optional<testsupport::ScopedEnv> prefixVariable_;
    std::optional<testsupport::ScopedEnv> sleepScale_;
    std::string prefix_;
    std::string slavePath_;
    int master_ = -1;
    int slave_ = -1;
};
