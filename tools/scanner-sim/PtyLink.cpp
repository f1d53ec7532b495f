// Pseudo-terminal creation, the COM link, and bounded reads and writes on the master.
#include "PtyLink.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace sim {

namespace {

// A client that has not taken a reply in this long is not coming back for it.
constexpr int kWriteBoundMs = 5000;

// Pairs a termios speed constant with its baud rate, so the rate can be read from the termios
// setting by a table lookup.
struct SpeedEntry {
    speed_t speed;
    unsigned rate;
};
constexpr SpeedEntry kSpeeds[] = {
    {B300, 300},       {B600, 600},       {B1200, 1200},     {B2400, 2400},     {B4800, 4800},
    {B9600, 9600},     {B19200, 19200},   {B38400, 38400},   {B57600, 57600},   {B115200, 115200},
    {B230400, 230400}, {B460800, 460800}, {B921600, 921600},
};

// Linear search of kSpeeds. A speed not in the table gives 0, and characterTime then reports zero,
// so replies go unpaced.
unsigned rateOf(speed_t speed)
{
    for (const SpeedEntry& e : kSpeeds) {
        if (e.speed == speed)
            return e.rate;
    }
    return 0;
}

// Paced replies are handed to the client in groups of about this much line time.
constexpr std::chrono::microseconds kPacedGroup(500);

// A zero rate means the line settings could not be read or the speed is not known.
struct LineShape {
    unsigned rate = 0;
    unsigned bits = 0;  // start, data, parity and stop bits of one character
};

struct DataBitsEntry {
    tcflag_t size;
    unsigned bits;
};
constexpr DataBitsEntry kDataBits[] = {{CS5, 5}, {CS6, 6}, {CS7, 7}, {CS8, 8}};

// Counts one start bit, an optional parity bit, one or two stop bits (CSTOPB) and the CSIZE data
// bits. For 8N1 that is 1 + 0 + 1 + 8 = 10 bits; for 7E2 it is 1 + 1 + 2 + 7 = 11. With the
// terminal closed or tcgetattr failing, the result is all zero.
LineShape lineShapeOf(int terminal)
{
    termios t{};
    if (terminal < 0 || ::tcgetattr(terminal, &t) != 0)
        return {};
    LineShape line;
    line.rate = rateOf(::cfgetospeed(&t));
    line.bits = 1 + ((t.c_cflag & PARENB) ? 1 : 0) + ((t.c_cflag & CSTOPB) ? 2 : 1);
    for (const DataBitsEntry& e : kDataBits) {
        if ((t.c_cflag & CSIZE) == e.size)
            line.bits += e.bits;
    }
    return line;
}

} // namespace

// Calls down first, so calling up again replaces the current terminal. On any failure, every
// descriptor opened so far is closed and the members stay as down left them.
bool PtyLink::up(std::string* error)
{
    down();
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
        *error = std::string("pseudo-terminal: ") + std::strerror(errno);
        if (master >= 0)
            ::close(master);
        return false;
    }
    const char* name = ::ptsname(master);
    const int terminal = name == nullptr ? -1 : ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (terminal < 0) {
        *error = std::string("terminal end: ") + std::strerror(errno);
        ::close(master);
        return false;
    }
    // Sets raw mode on the terminal end. The master is made non-blocking so that read and write in
    // readSome and writeAll return EAGAIN instead of stalling the simulator.
    termios t{};
    ::tcgetattr(terminal, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(terminal, TCSANOW, &t);
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);

    // Replace the link in one step, so a client never sees it missing or half made.
    const std::string temp = m_linkPath + ".new";
    ::unlink(temp.c_str());
    // The symlink goes to a temporary name and is then renamed over the link, so an old link is
    // replaced in place.
    if (::symlink(name, temp.c_str()) != 0 || ::rename(temp.c_str(), m_linkPath.c_str()) != 0) {
        *error = m_linkPath + ": " + std::strerror(errno);
        ::unlink(temp.c_str());
        ::close(terminal);
        ::close(master);
        return false;
    }
    // Members are set only after the link exists, so isUp is true only for a fully published
    // terminal.
    m_master = master;
    m_terminal = terminal;
    m_devicePath = name;
    return true;
}

void PtyLink::down(bool unplugged)
{
    if (m_master < 0)
        return;
    // Touch the link only while it still names this terminal.
    char target[256] = {};
    // readlink does not add a terminator and returns the byte count, so the target is built from n
    // bytes.
    const ssize_t n = ::readlink(m_linkPath.c_str(), target, sizeof target - 1);
    // If the link now names another terminal, for example one that a later up made, it is left
    // alone and only the descriptors are closed.
    if (n > 0 && m_devicePath == std::string(target, static_cast<std::size_t>(n))) {
        const std::string temp = m_linkPath + ".new";
        ::unlink(temp.c_str());
        // When unplugged is set, the link is swapped through the same temp-and-rename step for one
        // naming the link path plus ".unplugged". Otherwise, or if either step fails, both the
        // temporary name and the link are removed.
        if (!unplugged || ::symlink((m_linkPath + ".unplugged").c_str(), temp.c_str()) != 0 ||
            ::rename(temp.c_str(), m_linkPath.c_str()) != 0) {
            ::unlink(temp.c_str());
            ::unlink(m_linkPath.c_str());
        }
    }
    ::close(m_terminal);
    ::close(m_master);
    // Resetting the descriptors makes isUp false and turns a second down into a no-op.
    m_terminal = -1;
    m_master = -1;
    m_devicePath.clear();
}

// Reads at most 4096 bytes per call; the caller calls again for more. EINTR and EAGAIN count as no
// bytes rather than a failure.
long PtyLink::readSome(std::vector<std::uint8_t>* bytes, int waitMs)
{
    if (m_master < 0)
        return -1;
    pollfd p{m_master, POLLIN, 0};
    const int ready = ::poll(&p, 1, waitMs);
    if (ready < 0)
        return errno == EINTR ? 0 : -1;
    // A poll result without POLLIN, such as a hang-up flag alone, is reported as no bytes, not as
    // a failed link.
    if (ready == 0 || !(p.revents & POLLIN))
        return 0;
    std::uint8_t chunk[4096];
    const ssize_t n = ::read(m_master, chunk, sizeof chunk);
    if (n < 0)
        return (errno == EAGAIN || errno == EINTR) ? 0 : -1;
    bytes->insert(bytes->end(), chunk, chunk + n);
    return static_cast<long>(n);
}

// Integer nanoseconds of bits × 10⁹ / rate. For example, 10 bits at 115200 baud gives 86805 ns,
// truncated.
std::chrono::nanoseconds PtyLink::characterTime() const
{
    const LineShape line = lineShapeOf(m_terminal);
    if (line.rate == 0)
        return std::chrono::nanoseconds(0);
    return std::chrono::nanoseconds(static_cast<std::int64_t>(line.bits) * 1000000000 / line.rate);
}

std::string PtyLink::lineDescription() const
{
    const LineShape line = lineShapeOf(m_terminal);
    return std::to_string(line.rate) + " baud, " + std::to_string(line.bits) + " bits a character";
}

// Bytes are written only when due, and a paced reply queues behind the previous paced reply
// through m_txFreeAt.
bool PtyLink::writeAll(const std::vector<std::uint8_t>& bytes, bool pace,
                       std::chrono::steady_clock::time_point notBefore, std::string* error)
{
    using Clock = std::chrono::steady_clock;
    if (m_master < 0) {
        *error = "link is down";
        return false;
    }
    // When unpaced, character is zero and every byte is due at start.
    const std::chrono::nanoseconds character = pace ? characterTime() : std::chrono::nanoseconds(0);
    // Start is the latest of now, notBefore and the moment the previous paced reply finished on
    // the line.
    const Clock::time_point start = std::max({Clock::now(), notBefore, m_txFreeAt});
    const auto lineTime = character * static_cast<std::int64_t>(bytes.size());
    // The client is given kWriteBoundMs beyond the due time of the last byte before it is given up
    // on.
    const Clock::time_point deadline = start + lineTime + std::chrono::milliseconds(kWriteBoundMs);
    // Byte i reaches the client at start + (i + 1) character times. Bytes are handed over
    // in small groups, each when its last byte is due, so that a late wake-up (a busy
    // machine) is made good by the next group instead of adding up over a long reply.
    const std::size_t group =
        character.count() == 0 ? bytes.size() : std::max<std::size_t>(1, kPacedGroup / character);
    // Returns the number of bytes whose character time has fully passed, floor((now − start) /
    // character), capped at the size. Example: 3.5 character times after start gives 3.
    auto dueBy = [&](Clock::time_point now) -> std::size_t {
        if (character.count() == 0)
            return now >= start ? bytes.size() : 0;
        return now < start ? 0 : std::min<std::size_t>(bytes.size(), static_cast<std::size_t>((now - start) / character));
    };
    std::size_t done = 0;
    while (done < bytes.size()) {
        const std::size_t due = dueBy(Clock::now());
        // When nothing new is due, sleeps until the last byte of the next group is due. For
        // example, at 115200 8N1 the group is 500000 / 86805 = 5 bytes; at 9600 baud the quotient
        // is 0, so the group is 1 byte.
        if (due <= done) {
            const std::size_t until = std::min(bytes.size(), done + group);
            std::this_thread::sleep_until(character.count() == 0 ? start : start + character * static_cast<std::int64_t>(until));
            continue;
        }
        // Writes only the bytes already due; a partial write just advances done.
        const ssize_t n = ::write(m_master, bytes.data() + done, due - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        // EAGAIN (the pty buffer is full because the client is not reading), EINTR and a zero-byte
        // write are retried until the deadline.
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            *error = std::string("write: ") + std::strerror(errno);
            return false;
        }
        const Clock::time_point now = Clock::now();
        // The deadline is checked only when a write made no progress, so a slow but reading client
        // is never cut off.
        if (now >= deadline) {
            *error = "client stopped reading";
            return false;
        }
        // Waits for the master to become writable, for at most 100 ms. The +1 keeps a
        // sub-millisecond remainder from becoming a zero-timeout spin.
        pollfd p{m_master, POLLOUT, 0};
        ::poll(&p, 1, static_cast<int>(std::min<std::int64_t>(
                          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1, 100)));
    }
    // Only paced writes occupy the line, so unpaced replies never delay later ones.
    if (character.count() != 0)
        m_txFreeAt = start + lineTime;
    return true;
}

} // namespace sim
