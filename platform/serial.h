// Serial port facility: one COM port opened as a tty, with the line settings, time-outs,
// exclusive access, whole-buffer writes, exact-length reads and purges that the port
// library of the system expects of the operating system's communications functions.
//
// The settings are described in the terms the port library builds them in (a device
// control block and a time-out block); open() maps them onto termios. What Linux cannot
// express (DTR/DSR handshake, DSR output flow, one and a half stop bits, and mark or
// space parity where the kernel lacks CMSPAR) is kept in the settings and ignored by the
// line; so are the byte size and parity on a pseudo-terminal, which always carries 8 bits
// without parity. Failures report the errno of the call that failed; nothing here logs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

enum class SerialParity : std::uint8_t { None, Odd, Even, Mark, Space };
enum class SerialStopBits : std::uint8_t { One, OneAndHalf, Two };
// How the DTR and RTS lines are driven: held low, held high, or used for handshaking.
enum class SerialLineControl : std::uint8_t { Disable, Enable, Handshake };

// The line settings of a port: the fields of a device control block that the port
// library sets, with the meaning they have there.
struct SerialLineSettings {
    std::uint32_t baudRate = 9600;
    std::uint8_t byteSize = 8;
    SerialParity parity = SerialParity::None;
    SerialStopBits stopBits = SerialStopBits::One;
    bool binary = true;
    bool parityCheck = false;      // check the parity of received bytes
    bool outxCtsFlow = false;      // transmit only while CTS is up
    bool outxDsrFlow = false;      // transmit only while DSR is up (ignored on Linux)
    bool outX = false;             // XON/XOFF on transmit
    bool inX = false;              // XON/XOFF on receive
    bool txContinueOnXoff = false;
    bool abortOnError = false;
    SerialLineControl dtrControl = SerialLineControl::Disable;
    SerialLineControl rtsControl = SerialLineControl::Disable;
    std::uint16_t xonLim = 0;
    std::uint16_t xoffLim = 0;
    std::uint8_t xonChar = 0x11;
    std::uint8_t xoffChar = 0x13;
};

// Per-call time-outs in milliseconds, in the meaning of the communications time-out
// block: a read may last readTotalConstant + readTotalMultiplier x bytes, a write
// writeTotalConstant + writeTotalMultiplier x bytes. Zero totals mean "no limit" there;
// here they are capped (kMaxUnboundedWaitMs) so that no call blocks forever.
struct SerialTimeouts {
    std::uint32_t readIntervalTimeout = 0xFFFFFFFFu;
    std::uint32_t readTotalMultiplier = 0;
    std::uint32_t readTotalConstant = 0;
    std::uint32_t writeTotalMultiplier = 0;
    std::uint32_t writeTotalConstant = 0;
};

// The bound that stands in for a total time-out of zero ("wait as long as it takes").
inline constexpr std::uint32_t kMaxUnboundedWaitMs = 60000;

// What Linux did not apply of the last settings, so callers and tests can see it.
struct SerialIgnoredSettings {
    bool dtrDsrHandshake = false;   // DTR handshake or DSR output flow
    bool oneAndHalfStopBits = false;
    bool markSpaceParity = false;   // only when the kernel has no sticky parity
    bool modemLines = false;        // DTR/RTS could not be set (a pseudo-terminal)
    bool ptyFraming = false;        // a pseudo-terminal kept 8 bits without parity
};

// COM numbers whose open failed in this process because another program holds the port
// (an exclusive or locked open), in the order first met. Such a port is never waited on;
// the run names them in its failure report, as "no answer" alone would hide the cause.
std::vector<int> comPortsFoundInUse();

// One open tty. Not copyable; the owner decides how it is shared.
class SerialPort {
public:
    SerialPort() = default;
    ~SerialPort();
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    // Opens devicePath (a tty path, or a port name such as "\\.\COM3" that is resolved
    // through comname.h) for reading and writing, for this process alone: a port that
    // another program holds is refused with EBUSY. Returns 0 or the errno.
    int open(const std::string& devicePath);

    // Applies line settings to the open port. Returns 0 or the errno.
    int applySettings(const SerialLineSettings& settings);

    // Remembers the time-outs for the following reads and writes. Returns 0, or EBADF
    // when the port is closed.
    int applyTimeouts(const SerialTimeouts& timeouts);

    // Writes all count bytes within the write time-out. Returns 0, or the errno
    // (ETIMEDOUT when the time ran out); written gets the bytes that went out.
    int write(const unsigned char* bytes, std::size_t count, std::size_t* written);

    // Reads exactly count bytes within the read time-out (total and interval). Returns 0,
    // or the errno (ETIMEDOUT when fewer bytes came in time); received gets the bytes that
    // came, which stay in buffer.
    int read(unsigned char* buffer, std::size_t count, std::size_t* received);

    // Drops what is queued in both directions. Returns 0 or the errno.
    int purge();

    // Asks the driver to hand received bytes over at once rather than when its latency
    // timer runs out (USB-serial adapters hold them 16 ms by default). Returns 0 when the
    // driver has the setting on, else the errno of its refusal (ENOTTY from a
    // pseudo-terminal, EOPNOTSUPP when it took the request but kept its latency); a
    // refusal leaves the port as it was. close() puts back what the driver had before.
    int requestLowLatency();

    // Closes the tty, putting back the driver's latency setting; harmless when closed.
    void close();

    bool isOpen() const { return fd_ >= 0; }
    const std::string& devicePath() const { return path_; }
    const SerialIgnoredSettings& ignoredSettings() const { return ignored_; }

private:
    int fd_ = -1;
    std::string path_;
    SerialTimeouts timeouts_;
    SerialIgnoredSettings ignored_;
    bool lowLatencyToUndo_ = false;  // this port turned the driver's low latency on
};

// True when baudRate is one that the tty layer can set.
bool isSupportedBaudRate(std::uint32_t baudRate);

} // namespace platform
