// The HID simulator's loop: reports in, replies out, the device leaving and coming back.
#include "HidSimulator.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "../hid-standin/HidSocketWire.h"
#include "HidLink.h"
#include "HidScannerDevice.h"
#include "Trace.h"
#include "maker/MakerIds.h"

namespace sim {

namespace {

// Each wait for a report ends after at most this many milliseconds, so the loop rechecks the stop
// flag and the lifetime at least that often; comeBack() sleeps in steps of the same size.
constexpr int kPollMs = 50;

std::uint64_t nowMs()
{
    using namespace std::chrono;
    // The steady clock is used so that the lifetime and re-link deadlines do not move when the
    // wall clock is changed.
    return static_cast<std::uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// The meaningful part of a message or reply for the trace: trailing zero padding left out,
// but never fewer than three bytes.
std::vector<std::uint8_t> trimmed(std::vector<std::uint8_t> bytes)
{
    // Example: {0x35, 0x1D, 0x05, 0, 0, 0} becomes {0x35, 0x1D, 0x05}, and {0x01, 0, 0, 0} stops
    // at {0x01, 0, 0}.
    while (bytes.size() > 3 && bytes.back() == 0)
        bytes.pop_back();
    return bytes;
}

// A full-speed interrupt endpoint polled every 1 ms moves at most one report a frame:
// take() returns once the next frame of the endpoint has carried one.
class EndpointFrames {
public:
    void take()
    {
        const auto now = std::chrono::steady_clock::now();
        // Back-to-back calls queue behind each other: two calls at time t end at t+1 ms and t+2
        // ms, while a call after a long idle gap waits only 1 ms from now.
        m_freeAt = std::max(m_freeAt, now) + std::chrono::milliseconds(1);
        std::this_thread::sleep_until(m_freeAt);
    }

private:
    std::chrono::steady_clock::time_point m_freeAt{};
};

class HidSimulator {
public:
    HidSimulator(const SimOptions& options, FlashMemory& memory, const std::string& prefix,
                 const volatile std::sig_atomic_t* stop)
        : m_options(options), m_device(options, memory),
          m_link(hidSocketPath(prefix, options.comNumber), maker::kUsbVendorId,
                 options.usbProductId != 0 ? options.usbProductId : maker::kUsbHidDefaultProductId,
                 HidScannerDevice::reportDescriptor(options.hidButtonReports)),
          m_stop(stop)
    {
    }

    int run()
    {
        // A trace file that cannot be opened ends the run with status 3 before the device is ever
        // published.
        if (!m_options.traceFile.empty() && !m_trace.open(m_options.traceFile)) {
            std::fprintf(stderr, "qlxkv-scanner-sim: cannot open trace %s\n", m_options.traceFile.c_str());
            return 3;
        }
        if (!publish())
            return 3;
        const std::uint64_t start = nowMs();
        int status = 0;
        while (*m_stop == 0) {
            // A lifetime of 0 means no limit; the product is computed in 64 bits, so 30 seconds
            // gives 30000 ms.
            if (m_options.lifetimeSeconds != 0 && nowMs() - start >= m_options.lifetimeSeconds * 1000ULL) {
                m_trace.event("lifetime over");
                break;
            }
            std::vector<std::uint8_t> report;
            int client = -1;
            // False when no report arrived within kPollMs, which sends the loop back to its stop
            // and lifetime checks.
            if (!m_link.nextReport(kPollMs, &report, &client))
                continue;
            if (m_options.pace)
                m_outFrames.take();
            // The report id is dropped only for the trace; handle() is given the whole report, and
            // an empty report yields an empty message.
            const std::vector<std::uint8_t> message(report.begin() + (report.empty() ? 0 : 1), report.end());
            const HidAction action = m_device.handle(report);
            const std::string name = commandName(action.command);
            m_trace.bytes('<', trimmed(message), name);
            // perform() fails only when the device cannot be published again after leaving the
            // bus, which ends the run with status 3.
            if (!perform(action, client)) {
                status = 3;
                break;
            }
        }
        // The ready file is removed on the way out, so it names a socket only while the device is
        // up.
        m_link.down();
        if (!m_options.readyFile.empty())
            std::remove(m_options.readyFile.c_str());
        m_trace.event("stopped; flash counter " + std::to_string(m_device.flashCounter()));
        return status;
    }

private:
    bool publish()
    {
        std::string error;
        if (!m_link.up(&error)) {
            std::fprintf(stderr, "qlxkv-scanner-sim: %s\n", error.c_str());
            return false;
        }
        const std::string line = "HID " + m_link.socketPath();
        // The same line goes to stdout and to the ready file; the flush lets a process reading the
        // pipe see it at once.
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
        m_trace.event("device up: " + line + (m_device.inFlashMode() ? " (flash mode)" : " (normal operation)"));
        if (!m_options.readyFile.empty()) {
            const std::vector<std::uint8_t> text(line.begin(), line.end());
            // A ready file that cannot be written only produces a warning; the device stays
            // published.
            if (!writeFile(m_options.readyFile, text, &error))
                std::fprintf(stderr, "qlxkv-scanner-sim: %s\n", error.c_str());
        }
        return true;
    }

    bool perform(const HidAction& action, int client)
    {
        const std::string name = commandName(action.command);
        if (action.silent)
            m_trace.event(name + ": no answer (" + action.note + ")");
        // Replies are sent even when the action is marked silent; each one takes an input frame
        // when pacing is on.
        for (const auto& reply : action.replies) {
            m_trace.bytes('>', trimmed(reply), name, action.note);
            if (m_options.pace)
                m_inFrames.take();
            // A failed send is traced but does not stop the simulator.
            if (!m_link.send(client, HidScannerDevice::inputReport(reply, m_options.hidShortReports)))
                m_trace.event(name + ": reply not delivered");
        }
        // dropLink is checked first, so an action carrying both flags comes back in its current
        // mode rather than in flash mode.
        if (action.dropLink) {
            m_trace.event(name + ": " + action.note);
            return comeBack(false);
        }
        if (action.reenumerate)
            return comeBack(true);
        return true;
    }

    // The device leaves the bus and, after the re-link delay, comes back.
    bool comeBack(bool inFlashMode)
    {
        // Let the last reply reach the client before the device goes away.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        m_link.down();
        m_trace.event("device gone");
        const std::uint64_t until = nowMs() + m_options.relinkDelayMs;
        // The delay is slept in kPollMs slices so that a stop request cuts it short: a 500 ms
        // delay takes about ten sleeps.
        while (*m_stop == 0 && nowMs() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min<std::uint64_t>(kPollMs, until - nowMs())));
        // On stop, the device is not published again; the caller's loop then sees the flag and
        // shuts down.
        if (*m_stop != 0)
            return true;
        // Flash mode is set before publish() so that the "device up" trace line reports it.
        if (inFlashMode)
            m_device.enterFlashMode();
        return publish();
    }

    const SimOptions& m_options;
    HidScannerDevice m_device;
    HidLink m_link;
    Trace m_trace;
    // With --pace each report takes a frame of its endpoint, one each way.
    EndpointFrames m_outFrames;
    EndpointFrames m_inFrames;
    const volatile std::sig_atomic_t* m_stop;
};

} // namespace

std::string hidSocketPath(const std::string& prefix, int number)
{
    // Example: number 3 gives hidSocketDir(prefix) followed by "/scanner-3" and kSocketSuffix.
    return hidwire::hidSocketDir(prefix) + "/scanner-" + std::to_string(number) + hidwire::kSocketSuffix;
}

int runHidSimulator(const SimOptions& options, FlashMemory& memory, const std::string& prefix,
                    const volatile std::sig_atomic_t* stop)
{
    HidSimulator simulator(options, memory, prefix, stop);
    return simulator.run();
}

} // namespace sim
