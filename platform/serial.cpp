// Serial port facility on a tty: termios for the line, poll() for the time-outs,
// tcflush() for the purge, TIOCEXCL and flock() for exclusive access, the driver's
// ASYNC_LOW_LATENCY flag (TIOCGSERIAL/TIOCSSERIAL) for prompt delivery of received bytes.
#include "platform/serial.h"

#include <mutex>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include "platform/comname.h"

namespace platform {

namespace {

struct BaudEntry {
    std::uint32_t rate;
    speed_t speed;
};

constexpr BaudEntry kBaudTable[] = {
    {50, B50},         {75, B75},           {110, B110},         {134, B134},
    {150, B150},       {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},     {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},     {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200}, {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000}, {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
};

bool baudSpeed(std::uint32_t rate, speed_t* speed)
{
    for (const BaudEntry& e : kBaudTable) {
        if (e.rate == rate) {
            *speed = e.speed;
            return true;
        }
    }
    return false;
}

bool byteSizeFlag(std::uint8_t byteSize, tcflag_t* flag)
{
    switch (byteSize) {
    case 5: *flag = CS5; return true;
    case 6: *flag = CS6; return true;
    case 7: *flag = CS7; return true;
    case 8: *flag = CS8; return true;
    default: return false;
    }
}

// A port name ("\\.\COM3", "COM3") rather than a path: resolved through the COM links.
std::string resolveDevice(const std::string& name)
{
    if (!name.empty() && name[0] == '/')
        return name;
    const int com = comNumberFromName(name);
    return com > 0 ? comDevicePath(com) : std::string{};
}

// A total time-out of zero means "no limit" to the callers; here it is a long bound.
std::uint64_t totalBudgetMs(std::uint32_t constant, std::uint32_t multiplier, std::size_t count)
{
    const std::uint64_t total = static_cast<std::uint64_t>(constant) +
                                static_cast<std::uint64_t>(multiplier) * count;
    return total == 0 ? kMaxUnboundedWaitMs : total;
}

// A pseudo-terminal's slave side (/dev/pts/N, or a legacy /dev/ttyXY): it has no wire, so
// the kernel keeps it at 8 data bits without parity whatever it is told.
bool isPseudoTerminal(int fd)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode))
        return false;
    const unsigned int devMajor = major(st.st_rdev);
    constexpr unsigned int kUnix98SlaveFirst = 136;  // UNIX98_PTY_SLAVE_MAJOR, 8 majors
    constexpr unsigned int kLegacySlave = 3;         // BSD-style pty slaves
    return (devMajor >= kUnix98SlaveFirst && devMajor < kUnix98SlaveFirst + 8) || devMajor == kLegacySlave;
}

// Whether kept is what a pseudo-terminal makes of the request asked: the same line in
// every other respect, with the byte size forced to 8 bits and parity generation off.
bool isPtyFramingOf(const termios& asked, const termios& kept)
{
    constexpr tcflag_t kForced = CSIZE | PARENB;
    return (kept.c_cflag & CSIZE) == CS8 && (kept.c_cflag & PARENB) == 0 &&
           (kept.c_cflag & ~(kForced | CIBAUD)) == (asked.c_cflag & ~(kForced | CIBAUD)) &&
           kept.c_iflag == asked.c_iflag && kept.c_oflag == asked.c_oflag && kept.c_lflag == asked.c_lflag;
}

// Deadlines are kept on the steady clock at its own resolution: counted in whole
// milliseconds, a time-out could end up to a millisecond before it was due.
using Clock = std::chrono::steady_clock;

Clock::time_point deadlineAfter(Clock::time_point start, std::uint64_t ms)
{
    return start + std::chrono::milliseconds(ms);
}

// The wait left until a deadline in whole milliseconds, rounded up so that a poll that
// times out has reached it.
std::uint64_t msUntil(Clock::time_point deadline, Clock::time_point now)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
    return left > 0 ? static_cast<std::uint64_t>(left) : 0;
}

int pollFor(int fd, short events, std::uint64_t waitMs)
{
    pollfd p{fd, events, 0};
    const int timeout = static_cast<int>(std::min<std::uint64_t>(waitMs, 0x7FFFFFFF));
    for (;;) {
        const int n = ::poll(&p, 1, timeout);
        if (n < 0 && errno == EINTR)
            continue;  // the caller recomputes the remaining time on its next round
        if (n <= 0)
            return n;
        return p.revents;
    }
}

// A raw line of the asked byte size, parity and stop bits, nothing kept from before.
void setFraming(termios& t, const SerialLineSettings& s, tcflag_t size, SerialIgnoredSettings& ignored)
{
    ::cfmakeraw(&t);
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS | CMSPAR);
    t.c_cflag |= size | CLOCAL | CREAD;
    t.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK | ISTRIP | IGNPAR | PARMRK);

    switch (s.parity) {
    case SerialParity::None: break;
    case SerialParity::Odd: t.c_cflag |= PARENB | PARODD; break;
    case SerialParity::Even: t.c_cflag |= PARENB; break;
    // Sticky parity: with CMSPAR, PARODD set means the bit is always 1 (mark).
    case SerialParity::Mark: t.c_cflag |= PARENB | CMSPAR | PARODD; break;
    case SerialParity::Space: t.c_cflag |= PARENB | CMSPAR; break;
    }
    if (s.parityCheck && s.parity != SerialParity::None)
        t.c_iflag |= INPCK;
    if (s.stopBits == SerialStopBits::Two)
        t.c_cflag |= CSTOPB;
    else if (s.stopBits == SerialStopBits::OneAndHalf)
        ignored.oneAndHalfStopBits = true;  // no such setting on Linux: one stop bit
}

// XON/XOFF both ways and RTS/CTS; the tty has no DTR/DSR handshake.
void setFlowControl(termios& t, const SerialLineSettings& s, SerialIgnoredSettings& ignored)
{
    if (s.outX)
        t.c_iflag |= IXON;
    if (s.inX)
        t.c_iflag |= IXOFF;
    t.c_cc[VSTART] = s.xonChar;
    t.c_cc[VSTOP] = s.xoffChar;
    if (s.outxCtsFlow || s.rtsControl == SerialLineControl::Handshake)
        t.c_cflag |= CRTSCTS;
    if (s.outxDsrFlow || s.dtrControl == SerialLineControl::Handshake)
        ignored.dtrDsrHandshake = true;
}

void setPacingAndSpeed(termios& t, speed_t speed)
{
    // Reads are paced by poll() on a non-blocking descriptor. VMIN 1 makes poll() wait
    // for a byte (with VMIN 0 the tty reports input always) and an empty read EAGAIN,
    // so a read of 0 bytes means the other end hung up.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    ::cfsetispeed(&t, speed);
    ::cfsetospeed(&t, speed);
}

// Hands the line to the tty and notes what it did not keep. Returns 0 or the errno.
int applyLine(int fd, const termios& t, const SerialLineSettings& s, SerialIgnoredSettings& ignored)
{
    // A pseudo-terminal takes the request but keeps 8 bits without parity (the kernel
    // rewrites CSIZE and PARENB and leaves PARODD and the rest as asked). The C library
    // then calls a request that changed nothing at all but was not kept an invalid
    // argument: the second open of the same pty with 7 bits and parity, whose first open
    // already left the line exactly as the kernel keeps it, fails with EINVAL. On a
    // pseudo-terminal that is the framing it always has, not a fault of the request; on
    // any other tty the request stands as asked and the error is the caller's.
    const int setResult = ::tcsetattr(fd, TCSANOW, &t) == 0 ? 0 : errno;
    termios back{};
    const bool readBack = ::tcgetattr(fd, &back) == 0;
    if (setResult != 0) {
        if (setResult != EINVAL || !readBack || !isPseudoTerminal(fd) || !isPtyFramingOf(t, back))
            return setResult;
    }
    if (readBack && isPseudoTerminal(fd) &&
        ((t.c_cflag & CSIZE) != (back.c_cflag & CSIZE) || (t.c_cflag & PARENB) != (back.c_cflag & PARENB)))
        ignored.ptyFraming = true;

    if (readBack && (s.parity == SerialParity::Mark || s.parity == SerialParity::Space) &&
        (back.c_cflag & CMSPAR) == 0)
        ignored.markSpaceParity = true;
    return 0;
}

// DTR and RTS as the settings ask; a pseudo-terminal has no modem lines, which must
// not make the open fail.
void setModemLines(int fd, const SerialLineSettings& s, SerialIgnoredSettings& ignored)
{
    auto setLine = [&](int bit, SerialLineControl control) {
        int bits = bit;
        const unsigned long request = control == SerialLineControl::Disable ? TIOCMBIC : TIOCMBIS;
        if (::ioctl(fd, request, &bits) != 0)
            ignored.modemLines = true;
    };
    setLine(TIOCM_DTR, s.dtrControl);
    setLine(TIOCM_RTS, s.rtsControl);
}

} // namespace

bool isSupportedBaudRate(std::uint32_t baudRate)
{
    speed_t unused{};
    return baudSpeed(baudRate, &unused);
}

SerialPort::~SerialPort()
{
    close();
}

namespace {

std::mutex inUseGuard;
std::vector<int> inUse;

int noteInUse(const std::string& portName, int error)
{
    const int com = comNumberFromName(portName);
    if (error == EBUSY && com > 0) {
        const std::lock_guard lock(inUseGuard);
        if (std::find(inUse.begin(), inUse.end(), com) == inUse.end())
            inUse.push_back(com);
    }
    return error;
}

} // namespace

std::vector<int> comPortsFoundInUse()
{
    const std::lock_guard lock(inUseGuard);
    return inUse;
}

int SerialPort::open(const std::string& devicePath)
{
    close();
    const std::string path = resolveDevice(devicePath);
    if (path.empty())
        return ENOENT;
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return noteInUse(devicePath, errno);
    termios probe{};
    if (::tcgetattr(fd, &probe) != 0) {
        const int err = errno;
        ::close(fd);
        return err;
    }
    // TIOCEXCL keeps other users out of the tty but not root, so a lock on the device
    // keeps a second copy of the tool (or of anything that locks ports) out as well.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno == EWOULDBLOCK ? EBUSY : errno;
        ::close(fd);
        return noteInUse(devicePath, err);
    }
    ::ioctl(fd, TIOCEXCL);
    fd_ = fd;
    path_ = path;
    timeouts_ = SerialTimeouts{};
    ignored_ = SerialIgnoredSettings{};
    lowLatencyToUndo_ = false;
    return 0;
}

int SerialPort::applySettings(const SerialLineSettings& s)
{
    if (fd_ < 0)
        return EBADF;
    speed_t speed{};
    tcflag_t size{};
    if (!baudSpeed(s.baudRate, &speed) || !byteSizeFlag(s.byteSize, &size))
        return EINVAL;

    termios t{};
    if (::tcgetattr(fd_, &t) != 0)
        return errno;
    SerialIgnoredSettings ignored;
    setFraming(t, s, size, ignored);
    setFlowControl(t, s, ignored);
    setPacingAndSpeed(t, speed);
    if (const int err = applyLine(fd_, t, s, ignored); err != 0)
        return err;
    setModemLines(fd_, s, ignored);
    ignored_ = ignored;
    return 0;
}

int SerialPort::applyTimeouts(const SerialTimeouts& timeouts)
{
    if (fd_ < 0)
        return EBADF;
    timeouts_ = timeouts;
    return 0;
}

int SerialPort::write(const unsigned char* bytes, std::size_t count, std::size_t* written)
{
    std::size_t done = 0;
    if (written != nullptr)
        *written = 0;
    if (fd_ < 0)
        return EBADF;
    const Clock::time_point deadline =
        deadlineAfter(Clock::now(), totalBudgetMs(timeouts_.writeTotalConstant, timeouts_.writeTotalMultiplier, count));
    int result = 0;
    while (done < count) {
        const ssize_t n = ::write(fd_, bytes + done, count - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            result = errno;
            break;
        }
        const Clock::time_point now = Clock::now();
        if (now >= deadline) {
            result = ETIMEDOUT;
            break;
        }
        const int revents = pollFor(fd_, POLLOUT, msUntil(deadline, now));
        if (revents < 0) {
            result = errno;
            break;
        }
        if (revents & (POLLERR | POLLHUP | POLLNVAL)) {
            result = EIO;
            break;
        }
    }
    if (written != nullptr)
        *written = done;
    return result;
}

int SerialPort::read(unsigned char* buffer, std::size_t count, std::size_t* received)
{
    std::size_t done = 0;
    if (received != nullptr)
        *received = 0;
    if (fd_ < 0)
        return EBADF;
    const SerialTimeouts& to = timeouts_;
    // Interval MAXDWORD with both totals 0 means "take what is there and return".
    const bool immediate = to.readIntervalTimeout == 0xFFFFFFFFu && to.readTotalConstant == 0 &&
                           to.readTotalMultiplier == 0;
    const Clock::time_point start = Clock::now();
    const Clock::time_point deadline =
        immediate ? start : deadlineAfter(start, totalBudgetMs(to.readTotalConstant, to.readTotalMultiplier, count));
    // An interval of 0 or MAXDWORD does not limit the gap between bytes.
    const bool intervalBound = to.readIntervalTimeout != 0 && to.readIntervalTimeout != 0xFFFFFFFFu;
    Clock::time_point lastByteAt = start;
    int result = 0;
    while (done < count) {
        const ssize_t n = ::read(fd_, buffer + done, count - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            lastByteAt = Clock::now();
            continue;
        }
        if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
            // End of file on a tty is a hang-up: the other end is gone.
            result = n == 0 ? EIO : errno;
            break;
        }
        const Clock::time_point now = Clock::now();
        Clock::time_point until = deadline;
        if (intervalBound && done > 0)
            until = std::min(until, deadlineAfter(lastByteAt, to.readIntervalTimeout));
        if (now >= until) {
            result = ETIMEDOUT;
            break;
        }
        const int revents = pollFor(fd_, POLLIN, msUntil(until, now));
        if (revents < 0) {
            result = errno;
            break;
        }
        if ((revents & (POLLERR | POLLNVAL)) || ((revents & POLLHUP) && !(revents & POLLIN))) {
            result = EIO;
            break;
        }
    }
    if (received != nullptr)
        *received = done;
    return result;
}

int SerialPort::purge()
{
    if (fd_ < 0)
        return EBADF;
    return ::tcflush(fd_, TCIOFLUSH) == 0 ? 0 : errno;
}

int SerialPort::requestLowLatency()
{
    if (fd_ < 0)
        return EBADF;
    serial_struct serial{};
    if (::ioctl(fd_, TIOCGSERIAL, &serial) != 0)
        return errno;
    if (serial.flags & ASYNC_LOW_LATENCY)
        return 0;
    serial.flags |= ASYNC_LOW_LATENCY;
    if (::ioctl(fd_, TIOCSSERIAL, &serial) != 0)
        return errno;
    // Some drivers take the request and keep their own timing; only a read-back tells.
    serial_struct back{};
    if (::ioctl(fd_, TIOCGSERIAL, &back) != 0 || !(back.flags & ASYNC_LOW_LATENCY))
        return EOPNOTSUPP;
    lowLatencyToUndo_ = true;
    return 0;
}

void SerialPort::close()
{
    if (fd_ < 0)
        return;
    if (lowLatencyToUndo_) {
        // The next program on this port gets the driver as this one found it.
        serial_struct serial{};
        if (::ioctl(fd_, TIOCGSERIAL, &serial) == 0) {
            serial.flags &= ~ASYNC_LOW_LATENCY;
            ::ioctl(fd_, TIOCSSERIAL, &serial);
        }
        lowLatencyToUndo_ = false;
    }
    // The exclusive flag belongs to the tty, not to this descriptor: a pseudo-terminal
    // whose other end keeps it open would stay locked for the next open otherwise.
    ::ioctl(fd_, TIOCNXCL);
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
    fd_ = -1;
    path_.clear();
}

} // namespace platform
