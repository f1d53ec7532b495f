// ScriptedHidDevice: a HID device that the stand-in HID library (tools/hid-standin) lists
// and opens, played by a thread of the test. It describes itself with the ids and report
// descriptor a test gives, records every output report it receives, and answers each one
// with the next scripted answer: input reports, or nothing (silence). It can be unplugged.
//
// The default descriptor is the simulated scanner's: usage page 0xFF45, usage 0x4A00,
// input report id 2 and output report id 4, 64 data bytes each.
#pragma once

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace testsupport {

class ScriptedHidDevice {
public:
    using Bytes = std::vector<std::uint8_t>;

    static constexpr std::uint16_t kVendorId = 0x0E1B;
    static constexpr std::uint16_t kDefaultProductId = 0x0410;

    static Bytes scannerDescriptor(std::uint16_t usagePage = 0xFF45, std::uint16_t usage = 0x4A00)
    {
        return {0x06, static_cast<std::uint8_t>(usagePage), static_cast<std::uint8_t>(usagePage >> 8),
                0x0A, static_cast<std::uint8_t>(usage), static_cast<std::uint8_t>(usage >> 8),
                0xA1, 0x01, 0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08,
                0x85, 0x02, 0x09, 0x01, 0x95, 0x40, 0x81, 0x02,
                0x85, 0x04, 0x09, 0x02, 0x95, 0x40, 0x91, 0x02, 0xC0};
    }

    // The socket is <prefix>/hidraw/<name>.sock; devices are listed in name order.
    ScriptedHidDevice(const std::string& prefix, const std::string& name, std::uint16_t vendorId = kVendorId,
                      std::uint16_t productId = kDefaultProductId, Bytes descriptor = scannerDescriptor())
        : path_(prefix + "/hidraw/" + name + ".sock")
    {
        description_ = {'D', static_cast<std::uint8_t>(vendorId), static_cast<std::uint8_t>(vendorId >> 8),
                        static_cast<std::uint8_t>(productId), static_cast<std::uint8_t>(productId >> 8)};
        description_.insert(description_.end(), descriptor.begin(), descriptor.end());
        std::filesystem::create_directories(prefix + "/hidraw");
        plugIn();
    }

    ~ScriptedHidDevice() { unplug(); }
    ScriptedHidDevice(const ScriptedHidDevice&) = delete;
    ScriptedHidDevice& operator=(const ScriptedHidDevice&) = delete;

    // The input report of the simulated scanner for one reply: report id 2, the reply's
    // length, the reply, zero fill to 65 bytes.
    static Bytes scannerReport(const Bytes& reply)
    {
        Bytes report(65, 0);
        report[0] = 0x02;
        report[1] = static_cast<std::uint8_t>(std::min<std::size_t>(reply.size(), 63));
        std::copy_n(reply.begin(), std::min<std::size_t>(reply.size(), 63), report.begin() + 2);
        return report;
    }

    // The next output report is answered with these input reports (none: silence).
    void answerReports(std::vector<Bytes> reports)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        script_.push_back(std::move(reports));
    }
    // The next output report is answered with one scanner report per reply given.
    void answer(std::initializer_list<Bytes> replies)
    {
        std::vector<Bytes> reports;
        for (const Bytes& r : replies)
            reports.push_back(scannerReport(r));
        answerReports(std::move(reports));
    }
    void silence() { answerReports({}); }
    // Listed once, then gone before anyone can open it: an interface that cannot be opened.
    void goAwayAfterDescribing() { goAway_ = true; }

    // Every output report received so far, report id first.
    std::vector<Bytes> requests() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }
    std::size_t requestCount() const { return requests().size(); }
    // Waits (bounded) until at least count output reports came; the count that did.
    std::size_t waitForRequests(std::size_t count, int waitMs = 2000) const
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
        while (requestCount() < count && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return requestCount();
    }
    // Scripted answers not used yet.
    std::size_t unusedAnswers() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return script_.size();
    }

    // Gone from the bus: every connection closed, the socket removed.
    void unplug()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        for (int fd : clients_)
            ::close(fd);
        clients_.clear();
        if (listener_ >= 0) {
            ::close(listener_);
            listener_ = -1;
            ::unlink(path_.c_str());
        }
    }
    void plugIn()
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path_.c_str(), std::min(path_.size() + 1, sizeof address.sun_path - 1));
        ::unlink(path_.c_str());
        listener_ = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        ::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        ::listen(listener_, 8);
        stop_ = false;
        thread_ = std::thread([this] { serve(); });
    }

private:
    void serve()
    {
        while (!stop_) {
            // A listener that went away is polled as nothing.
            std::vector<pollfd> fds{{listener_, static_cast<short>(listener_ >= 0 ? POLLIN : 0), 0}};
            for (int fd : clients_)
                fds.push_back({fd, POLLIN, 0});
            if (::poll(fds.data(), fds.size(), 20) <= 0)
                continue;
            if ((fds[0].revents & POLLIN) != 0) {
                const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd >= 0)
                    clients_.push_back(fd);
            }
            for (std::size_t i = 1; i < fds.size(); ++i) {
                if (fds[i].revents == 0)
                    continue;
                Bytes packet(8192);
                const ssize_t n = ::recv(fds[i].fd, packet.data(), packet.size(), 0);
                if (n <= 0) {
                    ::close(fds[i].fd);
                    clients_.erase(std::find(clients_.begin(), clients_.end(), fds[i].fd));
                    continue;
                }
                packet.resize(static_cast<std::size_t>(n));
                if (packet[0] == 'D') {
                    ::send(fds[i].fd, description_.data(), description_.size(), MSG_NOSIGNAL);
                    if (goAway_ && listener_ >= 0) {
                        ::close(listener_);
                        listener_ = -1;
                        ::unlink(path_.c_str());
                    }
                } else if (packet[0] == 'W') {
                    std::vector<Bytes> reports;
                    {
                        std::lock_guard<std::mutex> lock(mutex_);
                        requests_.emplace_back(packet.begin() + 1, packet.end());
                        if (!script_.empty()) {
                            reports = std::move(script_.front());
                            script_.pop_front();
                        }
                    }
                    for (const Bytes& report : reports) {
                        Bytes out{'R'};
                        out.insert(out.end(), report.begin(), report.end());
                        ::send(fds[i].fd, out.data(), out.size(), MSG_NOSIGNAL);
                    }
                }
            }
        }
    }

    std::string path_;
    Bytes description_;
    int listener_ = -1;
    std::vector<int> clients_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> goAway_{false};
    mutable std::mutex mutex_;
    std::vector<Bytes> requests_;
    std::deque<std::vector<Bytes>> script_;
};

} // namespace testsupport
