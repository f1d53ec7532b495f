// CWinRs232PortHandler: one COM port, opened with the line settings of a CRs232Param,
// with whole-buffer writes and exact-length reads that each carry their own time-out.
//
// Results: openConn 0 or 1; sendMsg and getReply 0 or 52; Clear 1 or 0. A failed write
// or read stores the operating system's error (an errno) through its osError argument,
// purges the port and returns 52. The library never logs; the caller does.
#pragma once

#include <memory>

#include "platform/serial.h"
#include "ports/rs232/Rs232Param.h"

class CWinRs232PortHandler {
public:
    CWinRs232PortHandler();
    // A copy refers to the same open port as the original. closeConn on any of them
    // closes the port for all; destroying one only lets go of it, and the last handler
    // to go closes it (so a destroyed copy never pulls the port from under another).
    CWinRs232PortHandler(const CWinRs232PortHandler& other);
    CWinRs232PortHandler& operator=(const CWinRs232PortHandler& other);
    ~CWinRs232PortHandler();

    // Copies param, builds the line settings, opens and configures the port; unless
    // noSettleWait, waits 3000 ms for the device to settle; then purges it. Returns 0
    // when open, else 1 (the handler is then closed). Callers never open an open handler.
    int openConn(CRs232Param* param, bool noSettleWait);
    // Copies param for the next open; the open port is not changed. Returns 0.
    int setCommParam(CRs232Param* param);
    bool isOpen();
    // Closes the port and resets the settings to their templates. Returns 0.
    int closeConn();
    // Clears the port's error state and purges both directions. Returns 1 on success,
    // 0 when closed or the purge failed.
    int Clear();
    // Writes count bytes within timeoutMs. Returns 0 when all went out, else 52 with the
    // error stored through osError (when not null).
    int sendMsg(const unsigned char* bytes, unsigned long count, unsigned long timeoutMs,
                unsigned long* osError);
    // Reads exactly count bytes within timeoutMs plus 1 ms per byte. Returns 0 when all
    // came, else 52 with the error stored through osError (when not null); the bytes that
    // did come stay in buffer.
    int getReply(unsigned char* buffer, unsigned long count, unsigned long timeoutMs,
                 unsigned long* osError);

    // Asks the open port's driver to hand received bytes over at once instead of after
    // its latency timer; closeConn puts the driver's setting back. Returns 0 when granted,
    // else the operating system's error of the refusal (the port works on unchanged).
    int requestLowLatency();

    // The line settings and time-outs built by the last open (templates while closed),
    // and what the line could not apply of them.
    const platform::SerialLineSettings& lineSettings() const { return m_dcb; }
    const platform::SerialTimeouts& timeouts() const { return m_timeouts; }
    platform::SerialIgnoredSettings ignoredSettings() const;

private:
    // Builds m_dcb and m_timeouts from m_param. Returns 1 on success, else 0.
    int Initialize();

    std::shared_ptr<platform::SerialPort> m_port;
    platform::SerialLineSettings m_dcb;
    platform::SerialTimeouts m_timeouts;
    CRs232Param m_param;
    bool m_isOpen = false;
};
