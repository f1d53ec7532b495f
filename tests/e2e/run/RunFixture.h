// Whole runs of the real QLXKVFlash against qlxkv-scanner-sim over pseudo-terminals.
//
// Each test gets a folder of its own: a working directory with the catalogue and an INI
// made from the shipped sample, and a QLXKV_PREFIX with the COM port links, the registry
// store that decides which ports discovery reports, and the event log. Simulated scanners
// are started on COM numbers of the test's choosing; after a run the fixture hands out
// what a technician would look at: exit code, console text, log file, events, the
// simulator's wire trace and its memory as it was when it stopped.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

#include "support/Files.h"
#include "support/TempDir.h"

namespace e2e {

using testsupport::Bytes;

using testsupport::readBytes;
using testsupport::writeBytes;
std::uint32_t crc32(const Bytes& bytes, std::size_t from, std::size_t length);
bool fileExists(const std::string& path);
// The scanner's CRC-16 (the simulator's own code, not the tool's).
std::uint16_t crc16(const Bytes& bytes, std::size_t from = 0, std::size_t length = std::string::npos);
// Replaces the last two bytes by the CRC-16 of the bytes before them, low byte first: the
// trailer of image and EEPROM files.
void fixTrailer(Bytes& file);
// Bytes with a CRC-16 trailer appended.
Bytes withTrailer(Bytes data);
// Counts non-overlapping occurrences of needle in text.
std::size_t countOf(const std::string& text, const std::string& needle);

// The flash of the default simulator: five sections, the header in section 0, the small
// section 4 last (its end holds the image's trailing CRC, except for flash map 01, whose
// image files carry it in two bytes after the sections).
struct SectionSpan {
    std::size_t offset;
    std::size_t size;
};
inline constexpr SectionSpan kSections[] = {
    {0x0000, 0x8000}, {0x8000, 0x8000}, {0x10000, 0x4000}, {0x14000, 0x4000}, {0x18000, 0x1000}};
inline constexpr int kSectionCount = static_cast<int>(std::size(kSections));

// One line of the simulator's trace.
struct TraceLine {
    char direction = 0; // '<' request, '>' reply, '#' event
    Bytes bytes;
    std::string name; // command name, or the event text
    std::string note;
    // The request as text ("0U#02"), for the flash protocol's printable requests.
    std::string text() const { return std::string(bytes.begin(), bytes.end()); }
};

// What the simulator saw, read once it has stopped.
struct WireTrace {
    std::vector<TraceLine> lines;

    std::vector<TraceLine> requests() const;
    // Names of the requests in order.
    std::vector<std::string> requestNames() const;
    std::size_t count(const std::string& name) const;
    // Requests of one kind made while section `section` was the selected one (select
    // requests carry the section as two hex digits).
    std::size_t countInSection(const std::string& name, int section) const;
    // Sections in the order of their erase requests.
    std::vector<int> erasedSections() const;
    // Lengths (from the offset requests) of the chunks sent to a section, in order.
    std::vector<unsigned> downloadLengths(int section) const;
    // Index of the first request of that name, or -1.
    int firstIndexOf(const std::string& name) const;
    bool hasEvent(const std::string& fragment) const;
};

struct Event {
    std::string type;    // "information", "error", ...
    std::string eventId; // "0x40000001"
    std::vector<std::string> strings;
};

struct RunResult {
    int exitCode = -1; // -1: killed at its time-out
    std::string console;
    double seconds = 0;
};

class SimulatedScanner {
public:
    SimulatedScanner(std::string folder, std::string prefix, int com);
    ~SimulatedScanner();
    SimulatedScanner(const SimulatedScanner&) = delete;
    SimulatedScanner& operator=(const SimulatedScanner&) = delete;

    // Starts it and waits (bounded) until its ready file appears.
    bool start(const std::vector<std::string>& extra);
    // SIGTERM and a bounded wait; the trace and the memory dump are complete afterwards.
    int stop();

    int com() const { return com_; }
    WireTrace trace() const;
    Bytes flashImage() const;  // the sections end to end, as at the stop
    Bytes section(int n) const;
    Bytes eeprom() const;
    Bytes userDefinition() const;

private:
    std::string folder_;
    std::string prefix_;
    int com_;
    pid_t pid_ = -1;
};

class RunFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::string work(const std::string& name = "") const;
    const std::string& prefix() const { return prefix_; }

    // INI: sets KEY in [section] of the sample (added when the sample has no such key).
    void setIni(const std::string& section, const std::string& key, const std::string& value);
    void removeIniKey(const std::string& section, const std::string& key);
    void removeIniSection(const std::string& section);
    std::string iniText() const { return ini_; }

    // The COM ports that discovery reports, in this order (a registry store of the
    // prefix; the machine's own ports are then not seen).
    void setDiscoveredPorts(const std::vector<int>& coms);
    // A COM link to a device that does not exist: opening it fails at once.
    void linkDeadPort(int com);

    // The simulator's default flash as an image file (its --make-image), for the default
    // identity or for the one that simOptions give (--ids picks the image family).
    Bytes baseImage(const std::vector<std::string>& simOptions = {});
    // A newer image: one byte of the pattern in each listed section changed, trailer fixed.
    Bytes changedImage(const std::vector<int>& sections, const std::vector<std::string>& simOptions = {});

    SimulatedScanner& startSim(int com, const std::vector<std::string>& extra = {});
    void stopSims();

    // Runs build/bin/QLXKVFlash in the working directory. scalePercent is QLXKV_SLEEP_SCALE
    // (100: real time, the variable is not set at all).
    RunResult runTool(const std::vector<std::string>& args, unsigned scalePercent = 5, int timeoutSeconds = 90);

    std::string logText() const; // the application log (QLX-<date>.log) of the last run
    // The events of the last run (the event log of the prefix, from where that run began).
    std::vector<Event> events() const;
    std::vector<Event> eventsWithId(const std::string& id) const;
    std::string allLogText() const;
    std::vector<Event> allEvents() const;

    // The one failure report of a run: "Error code = N." once on the console and once
    // in the log, one failure event with the code, and the exit status N mod 256.
    void expectFailureReportedOnce(const RunResult& run, unsigned code) const;
    void expectSuccessReported(const RunResult& run) const;

    testsupport::TempDir temp_{"qlxkv-e2e"};
    std::string root_;
    std::string prefix_;
    std::string ini_;
    std::size_t eventMark_ = 0;
    std::size_t logMark_ = 0;
    std::vector<std::unique_ptr<SimulatedScanner>> sims_;
};

} // namespace e2e
