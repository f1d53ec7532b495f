// qlxkv-scanner-sim: a scanner on a pseudo-terminal, for trying and testing the service
// tool without hardware. See README.md for how to run it and every option.
//
// Exit codes: 0 after a signal, the lifetime or --make-image; 2 for a bad command line
// or initial memory; 3 when the port cannot be published.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <thread>

#include "FlashMemory.h"
#include "HidSimulator.h"
#include "ImageLayout.h"
#include "PtyLink.h"
#include "ScannerDevice.h"
#include "SimOptions.h"
#include "Trace.h"
#include "platform/prefix.h"
#include "version/Version.h"

namespace {

volatile std::sig_atomic_t g_stop = 0;

void onSignal(int)
{
    g_stop = 1;
}

// Bytes that start a request but stop coming are dropped after this pause.
constexpr std::uint64_t kIncompleteRequestMs = 2000;
// A download whose length is unknown ends when the line has been quiet this long.
constexpr std::uint64_t kDrainQuietMs = 100;
constexpr int kPollMs = 50;

using Clock = std::chrono::steady_clock;

std::uint64_t nowMs()
{
    using namespace std::chrono;
    return static_cast<std::uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

std::string hexByte(std::uint8_t b)
{
    char text[3];
    std::snprintf(text, sizeof text, "%02X", b);
    return text;
}

bool loadMemory(const sim::SimOptions& o, sim::FlashMemory* memory, std::string* error)
{
    memory->eraseByte = o.eraseByte;
    memory->eepromSection = o.eepromSection;
    std::vector<std::vector<std::uint8_t>> sections;
    if (!o.imageFile.empty()) {
        std::vector<std::uint8_t> image;
        if (!sim::readFile(o.imageFile, &image, error))
            return false;
        if (!sim::sectionsFromImage(image, &sections, error)) {
            *error = o.imageFile + ": " + *error;
            return false;
        }
    } else {
        sections = sim::defaultFlash(hexByte(o.ids[0]), o.eraseByte);
    }
    for (std::size_t i = 0; i < sections.size(); ++i)
        memory->sections[static_cast<int>(i)] = std::move(sections[i]);
    for (const auto& [number, path] : o.sectionFiles) {
        if (!sim::readFile(path, &memory->sections[number], error))
            return false;
    }
    if (memory->sections.count(o.eepromSection) != 0) {
        *error = "flash section " + std::to_string(o.eepromSection) + " is also the EEPROM section";
        return false;
    }
    if (!o.eepromFile.empty()) {
        if (!sim::readFile(o.eepromFile, &memory->eeprom, error))
            return false;
    } else {
        memory->eeprom.resize(o.eepromSize);
        for (std::size_t i = 0; i < memory->eeprom.size(); ++i)
            memory->eeprom[i] = static_cast<std::uint8_t>(i * 5 + 0x21);
    }
    if (memory->eeprom.empty() || memory->eeprom.size() > 0x7FFF) {
        *error = "the EEPROM must hold 1 to 32767 bytes";
        return false;
    }
    memory->userDefinition.assign(memory->eeprom.size(), 0);
    if (!o.userDefinitionFile.empty()) {
        std::vector<std::uint8_t> user;
        if (!sim::readFile(o.userDefinitionFile, &user, error))
            return false;
        std::copy_n(user.begin(), std::min(user.size(), memory->userDefinition.size()), memory->userDefinition.begin());
    }
    return true;
}

std::vector<std::uint8_t> flashEndToEnd(const sim::FlashMemory& memory)
{
    std::vector<std::uint8_t> all;
    for (const auto& [number, bytes] : memory.sections)
        all.insert(all.end(), bytes.begin(), bytes.end());
    return all;
}

class Simulator {
public:
    Simulator(const sim::SimOptions& options, sim::FlashMemory& memory, const std::string& linkPath)
        : m_options(options), m_device(options, memory), m_link(linkPath)
    {
    }

    bool openTrace()
    {
        return m_options.traceFile.empty() || m_trace.open(m_options.traceFile);
    }

    bool publish()
    {
        std::string error;
        if (!m_link.up(&error)) {
            std::fprintf(stderr, "qlxkv-scanner-sim: %s\n", error.c_str());
            return false;
        }
        const std::string line = "COM" + std::to_string(m_options.comNumber) + " " + m_link.devicePath();
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
        m_trace.event("link up: " + line + (m_device.inFlashMode() ? " (flash mode)" : " (normal operation)"));
        if (!m_options.readyFile.empty()) {
            const std::vector<std::uint8_t> text(line.begin(), line.end());
            if (!sim::writeFile(m_options.readyFile, text, &error))
                std::fprintf(stderr, "qlxkv-scanner-sim: %s\n", error.c_str());
        }
        return true;
    }

    // Serves requests until a signal or the lifetime. False when the link cannot be
    // published again after a drop.
    bool run()
    {
        const std::uint64_t start = nowMs();
        std::uint64_t lastByteAt = start;
        while (g_stop == 0) {
            if (m_options.lifetimeSeconds != 0 && nowMs() - start >= m_options.lifetimeSeconds * 1000ULL) {
                m_trace.event("lifetime over");
                break;
            }
            const long n = m_link.readSome(&m_buffer, kPollMs);
            if (n < 0) {
                m_trace.event("link failed; publishing it again");
                if (!relink(false))
                    return false;
                continue;
            }
            if (n > 0) {
                lastByteAt = nowMs();
                if (m_options.pace)
                    putOnLine(static_cast<std::size_t>(n));
            }
            if (!serveBuffered(lastByteAt))
                return false;
        }
        return true;
    }

    void shutdown()
    {
        m_link.down();
        if (!m_options.readyFile.empty())
            std::remove(m_options.readyFile.c_str());
        m_trace.event("stopped; flash counter " + std::to_string(m_device.flashCounter()));
    }

private:
    // With --pace the client's bytes cross the line one character time each, after those
    // still on it. The scanner works out its answer as soon as a request is in, which the
    // client cannot tell, but nothing of it reaches the client before the request is
    // through the line (m_lineFreeAt): one timed wait per exchange, not one for the
    // request and another for the reply.
    void putOnLine(std::size_t count)
    {
        const std::chrono::nanoseconds character = m_link.characterTime();
        if (character != m_tracedCharacter) {
            m_trace.event("line: " + m_link.lineDescription());
            m_tracedCharacter = character;
        }
        m_lineFreeAt = std::max(m_lineFreeAt, Clock::now()) + character * static_cast<std::int64_t>(count);
    }

    // When the answer to what has come in may start: once the request is through the line
    // and, with --reply-latency, once the adapter lets it go.
    Clock::time_point replyNotBefore() const
    {
        const Clock::time_point through = m_options.pace ? std::max(m_lineFreeAt, Clock::now()) : Clock::now();
        return through + std::chrono::milliseconds(m_options.replyLatencyMs);
    }

    bool serveBuffered(std::uint64_t lastByteAt)
    {
        std::vector<std::uint8_t> skipped;
        bool ok = true;
        while (!m_buffer.empty() && ok) {
            std::size_t length = 0;
            const auto status = m_device.frame(m_buffer, &length);
            if (status == sim::ScannerDevice::Frame::Skip) {
                skipped.push_back(m_buffer.front());
                m_buffer.erase(m_buffer.begin());
                continue;
            }
            if (status == sim::ScannerDevice::Frame::NeedMore) {
                if (nowMs() - lastByteAt >= kIncompleteRequestMs) {
                    m_trace.bytes('<', m_buffer, "incomplete", "dropped");
                    m_buffer.clear();
                }
                break;
            }
            if (status == sim::ScannerDevice::Frame::Drain) {
                if (nowMs() - lastByteAt < kDrainQuietMs)
                    break;
                m_trace.bytes('<', m_buffer, "download");
                m_buffer.clear();
                ok = perform(m_device.handleDrainedDownload());
                break;
            }
            const std::vector<std::uint8_t> request(m_buffer.begin(), m_buffer.begin() + static_cast<long>(length));
            m_buffer.erase(m_buffer.begin(), m_buffer.begin() + static_cast<long>(length));
            m_trace.bytes('<', request, sim::commandName(m_device.classify(request)));
            ok = perform(m_device.handle(request));
        }
        if (!skipped.empty())
            m_trace.bytes('<', skipped, "ignored");
        return ok;
    }

    bool perform(const sim::Action& action)
    {
        const std::string name = sim::commandName(action.command);
        if (action.silent) {
            m_trace.event(name + ": no answer (" + action.note + ")");
        } else if (!action.reply.empty()) {
            m_trace.bytes('>', action.reply, name, action.note);
            std::string error;
            if (!m_link.writeAll(action.reply, m_options.pace, replyNotBefore(), &error))
                m_trace.event(name + ": reply not delivered: " + error);
        }
        if (action.dropLink) {
            // The link goes when the request that drops it has arrived, not before.
            if (m_options.pace)
                std::this_thread::sleep_until(m_lineFreeAt);
            m_trace.event(name + ": " + action.note);
            return relink(false);
        }
        if (action.reenumerate)
            return relink(true);
        return true;
    }

    // Drops the link and, after the delay, publishes a new one under the same COM link.
    bool relink(bool comeBackInFlashMode)
    {
        // Let the last reply reach the client before its end of the link goes away.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        m_link.down(true);
        m_buffer.clear();
        m_trace.event("link down");
        const std::uint64_t until = nowMs() + m_options.relinkDelayMs;
        while (g_stop == 0 && nowMs() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min<std::uint64_t>(kPollMs, until - nowMs())));
        if (g_stop != 0)
            return true;
        if (comeBackInFlashMode)
            m_device.enterFlashMode();
        return publish();
    }

    const sim::SimOptions& m_options;
    sim::ScannerDevice m_device;
    sim::PtyLink m_link;
    sim::Trace m_trace;
    std::vector<std::uint8_t> m_buffer;
    // Paced: when the client's bytes are through the line, and the character time last
    // written to the trace.
    Clock::time_point m_lineFreeAt{};
    std::chrono::nanoseconds m_tracedCharacter{0};
};

} // namespace

int main(int argc, char** argv)
{
    sim::SimOptions options;
    bool help = false;
    bool version = false;
    std::string error;
    if (!sim::parseOptions(argc, argv, &options, &help, &version, &error)) {
        std::fprintf(stderr, "qlxkv-scanner-sim: %s\n%s", error.c_str(), sim::usageText());
        return 2;
    }
    if (help) {
        std::fputs(sim::usageText(), stdout);
        return 0;
    }
    if (version) {
        std::printf("qlxkv-scanner-sim %s\n", QLXKV_VERSION);
        return 0;
    }
    sim::FlashMemory memory;
    if (!loadMemory(options, &memory, &error)) {
        std::fprintf(stderr, "qlxkv-scanner-sim: %s\n", error.c_str());
        return 2;
    }
    if (!options.makeImage.empty()) {
        const std::vector<std::uint8_t> image = sim::imageFileOfFlash(flashEndToEnd(memory), hexByte(options.ids[0]));
        if (!sim::writeFile(options.makeImage, image, &error)) {
            std::fprintf(stderr, "qlxkv-scanner-sim: %s\n", error.c_str());
            return 2;
        }
        return 0;
    }

    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    const std::string prefix = options.prefix.empty() ? platform::prefixDir() : options.prefix;
    int status = 0;
    if (options.hid) {
        status = sim::runHidSimulator(options, memory, prefix, &g_stop);
    } else {
        const std::string dosdevices = prefix + "/dosdevices";
        if (!platform::makeDirs(dosdevices)) {
            std::fprintf(stderr, "qlxkv-scanner-sim: cannot create %s\n", dosdevices.c_str());
            return 3;
        }
        Simulator simulator(options, memory, dosdevices + "/com" + std::to_string(options.comNumber));
        if (!simulator.openTrace()) {
            std::fprintf(stderr, "qlxkv-scanner-sim: cannot open trace %s\n", options.traceFile.c_str());
            return 3;
        }
        if (!simulator.publish())
            return 3;
        const bool served = simulator.run();
        simulator.shutdown();
        status = served ? 0 : 3;
    }
    if (!options.dumpDir.empty() && !memory.dump(options.dumpDir, &error)) {
        std::fprintf(stderr, "qlxkv-scanner-sim: %s\n", error.c_str());
        status = 3;
    }
    if (!options.dumpImage.empty() && !sim::writeFile(options.dumpImage, flashEndToEnd(memory), &error)) {
        std::fprintf(stderr, "qlxkv-scanner-sim: %s\n", error.c_str());
        status = 3;
    }
    return status;
}
