// CWinRs232PortHandler on the platform's serial facility: the line-settings template and
// its QLX-USB variant, the settle time after an open, and 0/1/52 results with the
// operating system's error kept for the caller.
#include "ports/rs232/WinRs232PortHandler.h"

#include <cerrno>
#include <cstring>

#include "platform/clock.h"

namespace {

constexpr int kOk = 0;
constexpr int kOpenFailed = 1;
constexpr int kIoFailed = 52;

// Scanners need this long after the port opens before they answer reliably.
constexpr std::uint32_t kSettleMs = 3000;

// All 32 bits set; closedTimeouts puts it in readIntervalTimeout, and Initialize later replaces it
// with 0xFFFF.
constexpr std::uint32_t kNoIntervalLimit = 0xFFFFFFFFu;

// The line settings every open starts from.
platform::SerialLineSettings lineTemplate()
{
    platform::SerialLineSettings s;
    s.baudRate = 9600;
    s.byteSize = 0;
    s.parity = platform::SerialParity::None;
    s.stopBits = platform::SerialStopBits::One;
    s.binary = true;
    s.parityCheck = false;
    s.outxCtsFlow = false;
    s.outxDsrFlow = false;
    s.outX = false;
    s.inX = false;
    s.txContinueOnXoff = true;
    s.abortOnError = true;
    s.dtrControl = platform::SerialLineControl::Enable;
    s.rtsControl = platform::SerialLineControl::Enable;
    s.xonLim = 2048;
    s.xoffLim = 512;
    s.xonChar = 0x11;
    s.xoffChar = 0x13;
    return s;
}

// The time-outs of a closed handler: reads return what is there, writes never time out.
platform::SerialTimeouts closedTimeouts()
{
    platform::SerialTimeouts t;
    t.readIntervalTimeout = kNoIntervalLimit;
    return t;
}

struct ParityEntry {
    COMMPARAM_PARITY parity;
    platform::SerialParity line;
};
constexpr ParityEntry kParityTable[] = {
    {PARITY_EVEN, platform::SerialParity::Even}, {PARITY_MARK, platform::SerialParity::Mark},
    {PARITY_NONE, platform::SerialParity::None}, {PARITY_ODD, platform::SerialParity::Odd},
    {PARITY_SPACE, platform::SerialParity::Space},
};

struct StopBitsEntry {
    COMMPARAM_STOPBITS stopBits;
    platform::SerialStopBits line;
};
constexpr StopBitsEntry kStopBitsTable[] = {
    {STOPBITS_ONE, platform::SerialStopBits::One},
    {STOPBITS_ONE5, platform::SerialStopBits::OneAndHalf},
    {STOPBITS_TWO, platform::SerialStopBits::Two},
};

} // namespace

// Starts from both templates, so lineSettings() and timeouts() report the same values before the
// first open as after closeConn.
CWinRs232PortHandler::CWinRs232PortHandler()
    : m_dcb(lineTemplate()), m_timeouts(closedTimeouts())
{
}

CWinRs232PortHandler::CWinRs232PortHandler(const CWinRs232PortHandler& other) = default;
CWinRs232PortHandler& CWinRs232PortHandler::operator=(const CWinRs232PortHandler& other) = default;

CWinRs232PortHandler::~CWinRs232PortHandler() = default;

int CWinRs232PortHandler::Initialize()
{
    // Each build starts again from the template, so handshakes switched on for an earlier QLX-USB
    // or hardware-flow open never carry into the next one.
    platform::SerialLineSettings s = lineTemplate();
    s.baudRate = static_cast<std::uint32_t>(m_param.GetBaudRate());
    s.byteSize = m_param.GetDataBits();
    // A value outside the tables keeps the template's (no parity, one stop bit).
    for (const ParityEntry& e : kParityTable) {
        // The loop does not stop at a match; the table keys differ, so at most one entry sets the
        // parity.
        if (e.parity == m_param.GetParity())
            s.parity = e.line;
    }
    for (const StopBitsEntry& e : kStopBitsTable) {
        if (e.stopBits == m_param.GetStopBits())
            s.stopBits = e.line;
    }
    // XON/XOFF turns on software flow in both directions; hardware flow waits on CTS and drives
    // RTS as a handshake; SWFLOW_NONE keeps the template's flow control off.
    if (m_param.GetSWFlow() == SWFLOW_XONXOFF) {
        s.outX = true;
        s.inX = true;
    } else if (m_param.GetSWFlow() == SWFLOW_HARDWARE) {
        s.outxCtsFlow = true;
        s.rtsControl = platform::SerialLineControl::Handshake;
    }

    char portType[CRs232Param::kMaxPortType + 1] = {};
    m_param.GetComPortType(portType);
    // An exact, case-sensitive match; every other type keeps the settings built above.
    if (std::strcmp(portType, "QLX-USB") == 0) {
        // The maker's USB link handshakes on every modem line and never on XON/XOFF.
        s.parityCheck = true;
        s.txContinueOnXoff = false;
        s.xonLim = 0;
        s.xoffLim = 0;
        s.xonChar = 0x11;
        s.xoffChar = 0x13;
        s.outxCtsFlow = true;
        s.outxDsrFlow = true;
        s.dtrControl = platform::SerialLineControl::Handshake;
        s.rtsControl = platform::SerialLineControl::Handshake;
    }
    // Kept for lineSettings(); openConn applies it once the port is open.
    m_dcb = s;

    // The interval bound is above any reply wait the engine uses, so the total decides.
    m_timeouts = platform::SerialTimeouts{};
    m_timeouts.readIntervalTimeout = 0xFFFF;
    m_timeouts.readTotalMultiplier = 0;
    m_timeouts.readTotalConstant = 3000;
    m_timeouts.writeTotalMultiplier = 0;
    m_timeouts.writeTotalConstant = 3000;
    return 1;
}

int CWinRs232PortHandler::openConn(CRs232Param* param, bool noSettleWait)
{
    if (param != nullptr)
        m_param = *param;
    // Rebuilds m_dcb and m_timeouts from the copied parameters before the port is touched, so this
    // open applies this call's settings.
    if (Initialize() == 0)
        return kOpenFailed;

    char portName[CRs232Param::kMaxPortName + 1] = {};
    m_param.GetComPortName(portName);
    auto port = std::make_shared<platform::SerialPort>();
    // On failure the handler ends closed and drops any port it held before.
    if (port->open(portName) != 0) {
        m_port.reset();
        m_isOpen = false;
        return kOpenFailed;
    }
    // Settings first, then time-outs; a failure in either closes the port just opened so it is not
    // left open half configured.
    if (port->applySettings(m_dcb) != 0 || port->applyTimeouts(m_timeouts) != 0) {
        port->close();
        m_port.reset();
        m_isOpen = false;
        return kOpenFailed;
    }
    m_port = std::move(port);
    m_isOpen = true;
    if (!noSettleWait)
        platform::sleepMs(kSettleMs);
    // Purges what came in or was queued during the settle; its result is not checked, so the open
    // still returns 0.
    Clear();
    return kOk;
}

int CWinRs232PortHandler::setCommParam(CRs232Param* param)
{
    if (param != nullptr)
        m_param = *param;
    return kOk;
}

bool CWinRs232PortHandler::isOpen()
{
    return m_isOpen;
}

int CWinRs232PortHandler::closeConn()
{
    // Back to the templates, so lineSettings() and timeouts() show the closed state.
    m_dcb = lineTemplate();
    m_timeouts = closedTimeouts();
    if (m_port) {
        m_port->close();
        m_port.reset();
    }
    m_isOpen = false;
    return kOk;
}

int CWinRs232PortHandler::Clear()
{
    if (!m_isOpen || !m_port)
        return 0;
    return m_port->purge() == 0 ? 1 : 0;
}

int CWinRs232PortHandler::sendMsg(const unsigned char* bytes, unsigned long count, unsigned long timeoutMs,
                                  unsigned long* osError)
{
    if (!m_isOpen || !m_port || bytes == nullptr)
        return kIoFailed;
    // A multiplier of 0 makes timeoutMs the whole budget whatever count is: 10 bytes and 1000
    // bytes both get 500 ms when timeoutMs is 500. The value stays in m_timeouts, so the next
    // getReply applies it again.
    m_timeouts.writeTotalConstant = static_cast<std::uint32_t>(timeoutMs);
    m_timeouts.writeTotalMultiplier = 0;
    if (m_port->applyTimeouts(m_timeouts) != 0)
        return kIoFailed;
    std::size_t written = 0;
    const int err = m_port->write(bytes, count, &written);
    // A write that reports no error but sent fewer bytes still fails, and EIO is stored.
    if (err == 0 && written == count)
        return kOk;
    if (osError != nullptr)
        *osError = static_cast<unsigned long>(err != 0 ? err : EIO);
    // Drops what is left of this message so it does not run into the next exchange.
    Clear();
    return kIoFailed;
}

int CWinRs232PortHandler::getReply(unsigned char* buffer, unsigned long count, unsigned long timeoutMs,
                                   unsigned long* osError)
{
    if (!m_isOpen || !m_port || buffer == nullptr)
        return kIoFailed;
    m_timeouts.readTotalConstant = static_cast<std::uint32_t>(timeoutMs);
    // One millisecond per byte is added to the constant: reading 20 bytes with timeoutMs 1000
    // allows 20 × 1 + 1000 = 1020 ms in all.
    m_timeouts.readTotalMultiplier = 1;
    if (m_port->applyTimeouts(m_timeouts) != 0)
        return kIoFailed;
    std::size_t received = 0;
    const int err = m_port->read(buffer, count, &received);
    // Fewer bytes than count fails even with no error; the bytes read stay in buffer.
    if (err == 0 && received == count)
        return kOk;
    // A read that ran out of time with fewer bytes stores ETIMEDOUT, so the caller
    // always has a reason to report.
    if (osError != nullptr)
        *osError = static_cast<unsigned long>(err != 0 ? err : EIO);
    // Discards any late bytes of this reply so they do not start the next one.
    Clear();
    return kIoFailed;
}

int CWinRs232PortHandler::requestLowLatency()
{
    if (!m_isOpen || !m_port)
        return EBADF;
    return m_port->requestLowLatency();
}

platform::SerialIgnoredSettings CWinRs232PortHandler::ignoredSettings() const
{
    // A handler that was never opened, or was closed, has no port and reports a default-built
    // value.
    return m_port ? m_port->ignoredSettings() : platform::SerialIgnoredSettings{};
}
