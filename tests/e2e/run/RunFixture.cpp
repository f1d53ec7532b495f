// The fixture of the end-to-end tests: folders, INI, registry store, simulated scanners,
// the tool's run with a time-out, and readers for what the run left behind.
#include "RunFixture.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <iterator>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "SimCrc.h"

namespace e2e {

namespace {

using Clock = std::chrono::steady_clock;

using testsupport::readFile;
using testsupport::writeFile;

// Upper-cases byte by byte through unsigned char, so bytes above 0x7F never reach toupper as
// negative values; INI section and key names are compared through it, so matching ignores case.
std::string upper(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Runs argv with stdout and stderr into outputPath, in folder, with extra environment;
// waits at most timeoutSeconds. Returns the exit status, -1 when it had to be killed.
int runProgram(const std::vector<std::string>& args, const std::string& folder,
               const std::vector<std::pair<std::string, std::string>>& environment, const std::string& outputPath,
               int timeoutSeconds, double* seconds)
{
    // Taken before the fork: both the deadline and the elapsed seconds reported through seconds
    // are measured from this one moment.
    const auto started = Clock::now();
    const pid_t pid = ::fork();
    // Child side; a failed chdir exits with 126 so it cannot pass for a normal tool exit code.
    if (pid == 0) {
        if (::chdir(folder.c_str()) != 0)
            ::_exit(126);
        // stdout and stderr share one descriptor, so the console file keeps both streams in the
        // order they were written.
        const int out = ::open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // Standard input comes from /dev/null, so a read from the terminal gets end of file at
        // once instead of hanging until the time-out.
        const int in = ::open("/dev/null", O_RDONLY);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(out, 2);
        ::unsetenv("QLXKV_SLEEP_SCALE");
        // Applied after QLXKV_SLEEP_SCALE was removed, so a scale set in the test runner's own
        // environment never reaches the run; only one passed here does.
        for (const auto& [name, value] : environment)
            ::setenv(name.c_str(), value.c_str(), 1);
        // execv needs a null-terminated array of char pointers; they point into args, which lives
        // until the exec. No PATH search is done, so args[0] must be a path.
        std::vector<char*> argv;
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    const auto deadline = started + std::chrono::seconds(timeoutSeconds);
    // Non-blocking polling every 10 ms instead of a blocking wait lets the deadline be checked
    // while the child runs.
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        // Past the deadline the child is killed and then reaped with a blocking waitpid, so no
        // zombie remains; the caller sees -1.
        if (Clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            *seconds = std::chrono::duration<double>(Clock::now() - started).count();
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    *seconds = std::chrono::duration<double>(Clock::now() - started).count();
    // A child ended by a signal also gives -1, the same as a time-out; a failed exec shows up as
    // 127.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A JSON string starting at text[i] (the opening quote); i ends after the closing quote.
std::string jsonString(const std::string& text, std::size_t& i)
{
    std::string value;
    for (++i; i < text.size() && text[i] != '"'; ++i) {
        if (text[i] != '\\') {
            value += text[i];
            continue;
        }
        // A backslash as the last character ends the scan without adding anything.
        if (++i >= text.size())
            break;
        switch (text[i]) {
        case 'n': value += '\n'; break;
        case 't': value += '\t'; break;
        case 'r': value += '\r'; break;
        case 'u':
            value += static_cast<char>(std::strtol(text.substr(i + 1, 4).c_str(), nullptr, 16));
            // Leaves i on the last hex digit; the loop's own ++i steps past it.
            i += 4;
            break;
        default: value += text[i];
        }
    }
    // Steps over the closing quote; for an unterminated string i ends one past the text's end.
    ++i;
    return value;
}

std::string jsonField(const std::string& line, const std::string& key)
{
    // Matches only the compact form "key":" with no blanks; a missing key or a non-string value
    // gives an empty string.
    const std::size_t at = line.find("\"" + key + "\":\"");
    if (at == std::string::npos)
        return "";
    // Skips the quote, key, quote and colon (key.size() + 3 characters), landing on the value's
    // opening quote as jsonString expects; for "type" that is 7 characters on.
    std::size_t i = at + key.size() + 3;
    return jsonString(line, i);
}

// The section number of a select request ("0U#" and two hex digits).
int selectedSection(const TraceLine& line)
{
    // "0U#0A" gives 10; text shorter than five characters gives -1, which matches no real section.
    const std::string text = line.text();
    return text.size() >= 5 ? static_cast<int>(std::strtol(text.substr(3, 2).c_str(), nullptr, 16)) : -1;
}

} // namespace

bool fileExists(const std::string& path)
{
    return ::access(path.c_str(), F_OK) == 0;
}

std::uint16_t crc16(const Bytes& bytes, std::size_t from, std::size_t length)
{
    // The length is clamped to what lies after from: in a 10-byte buffer, from 8 with length 4
    // covers only the last 2 bytes.
    const std::size_t n = std::min(length, bytes.size() - from);
    return sim::crc16(bytes.data() + from, n);
}

std::uint32_t crc32(const Bytes& bytes, std::size_t from, std::size_t length)
{
    return sim::crc32(bytes.data() + from, std::min(length, bytes.size() - from));
}

void fixTrailer(Bytes& file)
{
    // CRC-16 over everything but the last two bytes, stored low byte first in those two; the
    // buffer must hold at least two bytes.
    const std::uint16_t crc = sim::crc16(file.data(), file.size() - 2);
    file[file.size() - 2] = static_cast<std::uint8_t>(crc & 0xFF);
    file[file.size() - 1] = static_cast<std::uint8_t>(crc >> 8);
}

Bytes withTrailer(Bytes data)
{
    // Two bytes are appended first, so the CRC covers exactly the original data.
    data.resize(data.size() + 2);
    fixTrailer(data);
    return data;
}

std::size_t countOf(const std::string& text, const std::string& needle)
{
    std::size_t n = 0;
    // Searching resumes after each match, so matches do not overlap: "aaaa" holds "aa" twice, not
    // three times.
    for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size()))
        ++n;
    return n;
}

// ---- Trace ---------------------------------------------------------------------------------

std::vector<TraceLine> WireTrace::requests() const
{
    // Only lines with direction '<' are requests; every counter and finder below builds on this
    // list, so replies and '#' event lines are never counted.
    std::vector<TraceLine> out;
    std::copy_if(lines.begin(), lines.end(), std::back_inserter(out), [](const TraceLine& l) {
        return l.direction == '<';
    });
    return out;
}

std::vector<std::string> WireTrace::requestNames() const
{
    std::vector<std::string> names;
    for (const TraceLine& l : requests())
        names.push_back(l.name);
    return names;
}

std::size_t WireTrace::count(const std::string& name) const
{
    const auto r = requests();
    return static_cast<std::size_t>(std::count_if(r.begin(), r.end(), [&](const TraceLine& l) { return l.name == name; }));
}

std::size_t WireTrace::countInSection(const std::string& name, int section) const
{
    // The section is the one named by the most recent select; requests before any select count as
    // section -1. Example: select 0U#02, upload, upload, select 0U#03, upload gives 2 for section
    // 2 and 1 for section 3.
    std::size_t n = 0;
    int selected = -1;
    for (const TraceLine& l : requests()) {
        if (l.name == "select")
            selected = selectedSection(l);
        else if (l.name == name && selected == section)
            ++n;
    }
    return n;
}

std::vector<int> WireTrace::erasedSections() const
{
    // One entry per erase request in trace order, duplicates kept; an erase before any select is
    // recorded as -1.
    std::vector<int> out;
    int selected = -1;
    for (const TraceLine& l : requests()) {
        if (l.name == "select")
            selected = selectedSection(l);
        else if (l.name == "erase")
            out.push_back(selected);
    }
    return out;
}

std::vector<unsigned> WireTrace::downloadLengths(int section) const
{
    std::vector<unsigned> out;
    int selected = -1;
    // Each download takes the length of the latest offset request, so several downloads after one
    // offset all report that same length.
    unsigned length = 0;
    for (const TraceLine& l : requests()) {
        const std::string text = l.text();
        if (l.name == "select") {
            selected = selectedSection(l);
        } else if (l.name == "offset" && text.size() >= 4) {
            // "0U&" OOOO LLLL or "0U-" OOOOO LLLL: the length is the last four hex digits.
            length = static_cast<unsigned>(std::strtoul(text.substr(text.size() - 4).c_str(), nullptr, 16));
        } else if (l.name == "download" && selected == section) {
            out.push_back(length);
        }
    }
    return out;
}

int WireTrace::firstIndexOf(const std::string& name) const
{
    // The index counts requests only, not replies or event lines; -1 when the name never occurs.
    const auto r = requests();
    for (std::size_t i = 0; i < r.size(); ++i)
        if (r[i].name == name)
            return static_cast<int>(i);
    return -1;
}

bool WireTrace::hasEvent(const std::string& fragment) const
{
    // Matches event lines ('#') whose text contains the fragment anywhere.
    return std::any_of(lines.begin(), lines.end(), [&](const TraceLine& l) {
        return l.direction == '#' && l.name.find(fragment) != std::string::npos;
    });
}

// ---- Simulated scanner ---------------------------------------------------------------------

SimulatedScanner::SimulatedScanner(std::string folder, std::string prefix, int com)
    : folder_(std::move(folder)), prefix_(std::move(prefix)), com_(com)
{
    ::mkdir(folder_.c_str(), 0755);
    ::mkdir((folder_ + "/dump").c_str(), 0755);
}

SimulatedScanner::~SimulatedScanner()
{
    // Stopping here ends a simulator that a failing test left running; stop() is a no-op once the
    // process is gone.
    stop();
}

bool SimulatedScanner::start(const std::vector<std::string>& extra)
{
    // The simulator reports readiness by creating the ready file and writes its trace, section
    // dumps and flash image into this scanner's folder, where trace(), section() and flashImage()
    // read them.
    std::vector<std::string> args = {QLXKV_SCANNER_SIM, "--com", std::to_string(com_), "--prefix", prefix_,
                                      "--ready-file", folder_ + "/ready", "--trace", folder_ + "/trace.txt",
                                      "--dump-dir", folder_ + "/dump", "--dump-image", folder_ + "/flash.bin",
                                      "--lifetime", "300"};
    // Test options follow the fixed ones.
    args.insert(args.end(), extra.begin(), extra.end());
    pid_ = ::fork();
    if (pid_ == 0) {
        const int out = ::open((folder_ + "/sim-output.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(out, 1);
        ::dup2(out, 2);
        std::vector<char*> argv;
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    // Waits up to 10 s for the ready file. If the simulator exits first, pid_ is cleared so stop()
    // signals nothing; on a plain time-out pid_ is kept so stop() can still kill it.
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < deadline) {
        if (fileExists(folder_ + "/ready"))
            return true;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

int SimulatedScanner::stop()
{
    // Returns -1 when no process is running, so repeated calls from the test, stopSims() and the
    // destructor are harmless.
    if (pid_ <= 0)
        return -1;
    ::kill(pid_, SIGTERM);
    int status = 0;
    // SIGTERM gets 200 polls of 25 ms, 5 s in all, before SIGKILL.
    for (int i = 0; i < 200; ++i) {
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return -1;
}

WireTrace SimulatedScanner::trace() const
{
    WireTrace trace;
    // Reads whatever the simulator has written to the trace file by the time of the call.
    std::istringstream in(readFile(folder_ + "/trace.txt"));
    std::string line;
    while (std::getline(in, line)) {
        // "%10.3f %c" then " HH" per byte, two blanks, the name and an optional " ; note".
        std::istringstream fields(line);
        double time = 0;
        TraceLine entry;
        fields >> time >> entry.direction;
        std::string rest;
        std::getline(fields, rest);
        // Event lines keep the rest of the line as their name, leading blanks removed.
        if (entry.direction == '#') {
            entry.name = rest.substr(rest.find_first_not_of(' '));
        } else {
            // Bytes are separated by one blank and the name by two; with no double blank the whole
            // rest is parsed as hex and the name stays empty.
            const std::size_t gap = rest.find("  ");
            std::istringstream hex(rest.substr(0, gap));
            std::string byte;
            while (hex >> byte)
                entry.bytes.push_back(static_cast<std::uint8_t>(std::strtoul(byte.c_str(), nullptr, 16)));
            std::string tail = gap == std::string::npos ? "" : rest.substr(gap + 2);
            // The note follows " ; " and is optional.
            const std::size_t semi = tail.find(" ; ");
            entry.name = tail.substr(0, semi);
            if (semi != std::string::npos)
                entry.note = tail.substr(semi + 3);
        }
        trace.lines.push_back(entry);
    }
    return trace;
}

Bytes SimulatedScanner::flashImage() const
{
    Bytes image;
    // The image is the section dumps joined in section order 0 to kSectionCount - 1.
    for (int n = 0; n < kSectionCount; ++n) {
        const Bytes bytes = section(n);
        image.insert(image.end(), bytes.begin(), bytes.end());
    }
    return image;
}

Bytes SimulatedScanner::section(int n) const
{
    char name[32];
    // Section 3 is read from "/dump/section-03.bin".
    std::snprintf(name, sizeof name, "/dump/section-%02d.bin", n);
    return readBytes(folder_ + name);
}

Bytes SimulatedScanner::eeprom() const
{
    return readBytes(folder_ + "/dump/eeprom.bin");
}

Bytes SimulatedScanner::userDefinition() const
{
    return readBytes(folder_ + "/dump/user-definition.bin");
}

// ---- Fixture ---------------------------------------------------------------------------------

void RunFixture::SetUp()
{
    root_ = temp_.str();
    prefix_ = root_ + "/prefix";
    ::mkdir(work().c_str(), 0755);
    ::mkdir(prefix_.c_str(), 0755);
    ::mkdir((prefix_ + "/dosdevices").c_str(), 0755);
    // The message files are copied next to the INI in the work folder, where the tool is run.
    for (const char* name : {"kvmsgs.xml", "kvmsgs.xsd"})
        writeFile(work(name), readFile(std::string(QLXKV_SOURCE_DIR) + "/data/" + name));
    // The INI is kept in memory; every later change rewrites the whole file from this copy.
    ini_ = readFile(std::string(QLXKV_SOURCE_DIR) + "/data/qlxflash.ini");
    ASSERT_FALSE(ini_.empty());
    // Test defaults: the shortest reply waits the INI allows, so a silent port costs little.
    setIni("MISC", "MSGWAIT", "5");
    setIni("FLASHID00", "FLASHMSGWAIT", "3");
    // Writes a port store with no ports, so a run hunts nowhere unless a test lists ports itself.
    setDiscoveredPorts({});
}

void RunFixture::TearDown()
{
    stopSims();
    // The temporary folder outlives the test only when the test failed, so its files can be
    // inspected.
    if (HasFailure()) {
        temp_.keep();
        std::printf("kept for inspection: %s\n", root_.c_str());
    }
}

std::string RunFixture::work(const std::string& name) const
{
    // work("") gives the folder itself, with no trailing slash.
    return root_ + "/work" + (name.empty() ? "" : "/" + name);
}

void RunFixture::setIni(const std::string& section, const std::string& key, const std::string& value)
{
    std::istringstream in(ini_);
    std::string line;
    std::string out;
    std::string current;
    bool done = false;
    bool inSection = false;
    // When the section exists without the key, the key goes at the end of that section, before the
    // next header or the end of the file.
    const auto flushSection = [&] {
        if (inSection && !done) {
            out += key + "=" + value + "\n";
            done = true;
        }
    };
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] == '[') {
            flushSection();
            // The name is the text between '[' and the first ']', compared without regard to case.
            current = upper(line.substr(1, line.find(']') - 1));
            inSection = current == upper(section);
        } else if (inSection && !done) {
            const std::size_t eq = line.find('=');
            // Lines starting with "//" are skipped, and only the first matching key in the first
            // matching section is replaced. The caller's spelling is written: "MsgWait=30" under
            // [Misc] becomes "MSGWAIT=5" after setIni("MISC", "MSGWAIT", "5").
            if (eq != std::string::npos && line.rfind("//", 0) != 0 && upper(line.substr(0, eq)) == upper(key)) {
                out += key + "=" + value + "\n";
                done = true;
                continue;
            }
        }
        out += line + "\n";
    }
    // Covers a matching section that is the last in the file.
    flushSection();
    // A section not in the INI at all is appended at the end with the key.
    if (!done)
        out += "[" + section + "]\n" + key + "=" + value + "\n";
    ini_ = out;
    writeFile(work("qlxflash.ini"), ini_);
}

void RunFixture::removeIniKey(const std::string& section, const std::string& key)
{
    std::istringstream in(ini_);
    std::string line;
    std::string out;
    bool inSection = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] == '[')
            inSection = upper(line.substr(1, line.find(']') - 1)) == upper(section);
        const std::size_t eq = line.find('=');
        // Removes every matching key in every section of that name; unlike setIni, lines starting
        // with "//" are not skipped.
        if (inSection && eq != std::string::npos && upper(line.substr(0, eq)) == upper(key))
            continue;
        out += line + "\n";
    }
    ini_ = out;
    writeFile(work("qlxflash.ini"), ini_);
}

void RunFixture::removeIniSection(const std::string& section)
{
    std::istringstream in(ini_);
    std::string line;
    std::string out;
    bool inSection = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] == '[')
            inSection = upper(line.substr(1, line.find(']') - 1)) == upper(section);
        // The header and every line up to the next header are dropped, for each section of that
        // name.
        if (!inSection)
            out += line + "\n";
    }
    ini_ = out;
    writeFile(work("qlxflash.ini"), ini_);
}

void RunFixture::setDiscoveredPorts(const std::vector<int>& coms)
{
    // Writes a REGEDIT4 file with doubled backslashes; ports get value names \Device\Serial0,
    // \Device\Serial1 and so on in list order, so {3, 6, 7} gives COM3, COM6, COM7.
    std::string store = "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\HARDWARE\\DEVICEMAP\\SERIALCOMM]\n";
    for (std::size_t i = 0; i < coms.size(); ++i)
        store += "\"\\\\Device\\\\Serial" + std::to_string(i) + "\"=\"COM" + std::to_string(coms[i]) + "\"\n";
    writeFile(prefix_ + "/system.reg", store + "\n");
}

void RunFixture::linkDeadPort(int com)
{
    // The old link is removed first so a port can be linked again; the target never exists, so the
    // port is present but cannot be opened.
    const std::string link = prefix_ + "/dosdevices/com" + std::to_string(com);
    ::unlink(link.c_str());
    ASSERT_EQ(::symlink((root_ + "/no-such-tty").c_str(), link.c_str()), 0);
}

Bytes RunFixture::baseImage(const std::vector<std::string>& simOptions)
{
    // The cache name holds each option without its leading dashes: {"--ids", "0100010180"} gives
    // base-image_ids_0100010180.bin, so each option set is built once per test folder.
    std::string name = "/base-image";
    for (const std::string& option : simOptions)
        name += "_" + option.substr(option.find_first_not_of('-'));
    const std::string path = root_ + name + ".bin";
    if (!fileExists(path)) {
        std::vector<std::string> args = {QLXKV_SCANNER_SIM};
        args.insert(args.end(), simOptions.begin(), simOptions.end());
        args.insert(args.end(), {"--make-image", path});
        double seconds = 0;
        // The image is made by the simulator itself, allowed 30 s.
        const int status = runProgram(args, root_, {}, root_ + "/make-image.txt", 30, &seconds);
        EXPECT_EQ(status, 0) << readFile(root_ + "/make-image.txt");
    }
    return readBytes(path);
}

Bytes RunFixture::changedImage(const std::vector<int>& sections, const std::vector<std::string>& simOptions)
{
    const Bytes base = baseImage(simOptions);
    Bytes image = base;
    // The scanner's CRC-16 table is not a true polynomial table, so two different files
    // can end on the same CRC-16. The trailer must change with the data, or the section
    // that holds it would not be written: the last change is varied until it does.
    for (std::uint8_t change = 0xA5; change != 0; ++change) {
        image = base;
        for (int s : sections) {
            // A byte in the patterned first part of the section, clear of section 0's header
            // block (0x4000 bytes in a "BIN" image; a "PXA" header fills section 0) and of
            // the CRC fields at the ends of sections 0 and 1.
            const std::size_t at = kSections[s].offset + (s == 0 ? 0x4100 : 0x100);
            // Only the last listed section gets the varying change; earlier ones always get 0xA5.
            image[at] ^= s == sections.back() ? change : 0xA5;
        }
        fixTrailer(image);
        // With no sections the base comes back at once with its trailer recomputed.
        if (sections.empty() || !std::equal(image.end() - 2, image.end(), base.end() - 2))
            break;
    }
    return image;
}

SimulatedScanner& RunFixture::startSim(int com, const std::vector<std::string>& extra)
{
    // Each simulator gets its own folder per COM number. A failed start is an EXPECT, so the test
    // goes on with that simulator; sims_ owns it, so the returned reference stays valid until the
    // fixture ends.
    auto sim = std::make_unique<SimulatedScanner>(root_ + "/sim-com" + std::to_string(com), prefix_, com);
    EXPECT_TRUE(sim->start(extra)) << "the simulated scanner on COM" << com << " did not come up";
    sims_.push_back(std::move(sim));
    return *sims_.back();
}

void RunFixture::stopSims()
{
    // Safe after a test's own sim.stop(), since stopping a stopped simulator does nothing.
    for (auto& sim : sims_)
        sim->stop();
}

RunResult RunFixture::runTool(const std::vector<std::string>& args, unsigned scalePercent, int timeoutSeconds)
{
    std::vector<std::string> argv = {QLXKV_FLASH_PROGRAM};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::pair<std::string, std::string>> environment = {{"QLXKV_PREFIX", prefix_}};
    // The scale is passed only when it is not 100, so a real-time run has no such variable at all.
    if (scalePercent != 100)
        environment.emplace_back("QLXKV_SLEEP_SCALE", std::to_string(scalePercent));
    // The marks are set before the run, so logText() and events() show only what this run added.
    eventMark_ = allEvents().size();
    logMark_ = allLogText().size();
    RunResult result;
    const std::string output = root_ + "/console.txt";
    result.exitCode = runProgram(argv, work(), environment, output, timeoutSeconds, &result.seconds);
    result.console = readFile(output);
    // -1 means a time-out or a child ended by a signal.
    EXPECT_NE(result.exitCode, -1) << "QLXKVFlash did not end within " << timeoutSeconds << " s:\n" << result.console;
    return result;
}

std::string RunFixture::logText() const
{
    const std::string all = allLogText();
    // If the log text is now shorter than the mark, the whole text is returned.
    return all.size() >= logMark_ ? all.substr(logMark_) : all;
}

std::string RunFixture::allLogText() const
{
    std::string text;
    if (DIR* dir = ::opendir(work().c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            // Every QLX-*.log file is joined in directory-listing order.
            if (name.rfind("QLX-", 0) == 0 && name.size() > 4 && name.substr(name.size() - 4) == ".log")
                text += readFile(work(name));
        }
        ::closedir(dir);
    }
    return text;
}

std::vector<Event> RunFixture::events() const
{
    std::vector<Event> all = allEvents();
    // The first eventMark_ events belong to earlier runs; min guards an event log shorter than the
    // mark.
    all.erase(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(std::min(eventMark_, all.size())));
    return all;
}

std::vector<Event> RunFixture::allEvents() const
{
    std::vector<Event> out;
    // One JSON object per line; only type, eventId and the strings array are read.
    std::istringstream in(readFile(prefix_ + "/eventlog/Application.jsonl"));
    std::string line;
    while (std::getline(in, line)) {
        Event event;
        event.type = jsonField(line, "type");
        event.eventId = jsonField(line, "eventId");
        std::size_t i = line.find("\"strings\":[");
        if (i != std::string::npos) {
            // Skips the 11 characters of "strings":[ to reach the first element.
            i += 11;
            // jsonString consumes each quoted element whole, so a ']' inside a string does not end
            // the array.
            while (i < line.size() && line[i] != ']') {
                if (line[i] == '"')
                    event.strings.push_back(jsonString(line, i));
                else
                    ++i;
            }
        }
        out.push_back(event);
    }
    return out;
}

std::vector<Event> RunFixture::eventsWithId(const std::string& id) const
{
    std::vector<Event> out;
    for (const Event& e : events())
        if (e.eventId == id)
            out.push_back(e);
    return out;
}

void RunFixture::expectFailureReportedOnce(const RunResult& run, unsigned code) const
{
    // The trailing '.' keeps "Error code = 5." from matching inside "Error code = 51.".
    const std::string line = "Error code = " + std::to_string(code) + ".";
    // Exit statuses keep only their low 8 bits, so code 353 is expected as exit 97.
    EXPECT_EQ(run.exitCode, static_cast<int>(code % 256)) << run.console;
    EXPECT_EQ(countOf(run.console, "Error code = "), 1u) << run.console;
    EXPECT_EQ(countOf(run.console, line), 1u) << run.console;
    EXPECT_EQ(countOf(logText(), "Error code = "), 1u);
    EXPECT_EQ(countOf(logText(), line), 1u);
    std::size_t failures = 0;
    // Information events are skipped; every other event must carry the code as its second string,
    // and any that does not is reported as unexpected.
    for (const Event& e : events()) {
        if (e.type == "information")
            continue;
        if (e.strings.size() >= 2 && e.strings[1] == std::to_string(code))
            ++failures;
        else
            ADD_FAILURE() << "unexpected event " << e.eventId << " of type " << e.type;
    }
    EXPECT_EQ(failures, 1u) << "one failure event with the code";
    EXPECT_EQ(countOf(run.console, "completed successfully"), 0u);
}

void RunFixture::expectSuccessReported(const RunResult& run) const
{
    EXPECT_EQ(run.exitCode, 0) << run.console;
    EXPECT_EQ(countOf(run.console, "Error code"), 0u) << run.console;
    // Success means exactly one 0x00000005 event and only information events in this run.
    EXPECT_EQ(eventsWithId("0x00000005").size(), 1u) << "one success event";
    for (const Event& e : events())
        EXPECT_EQ(e.type, "information") << e.eventId;
}

} // namespace e2e
