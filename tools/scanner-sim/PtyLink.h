// The simulated scanner's end of the cable: a pseudo-terminal whose other end is
// published as $QLXKV_PREFIX/dosdevices/comN, so the tool opens it as COM n.
//
// The scanner keeps the terminal end open too, so that a client that closes and opens
// the port again never leaves the link without a reader, and sets it raw: the terminal
// must not echo, translate or buffer the protocol bytes before the client sets it up.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

class PtyLink {
public:
    explicit PtyLink(std::string linkPath) : m_linkPath(std::move(linkPath)) {}
    ~PtyLink() { down(); }
    PtyLink(const PtyLink&) = delete;
    PtyLink& operator=(const PtyLink&) = delete;

    // Creates a pseudo-terminal and points the link at it. False with the reason in error.
    bool up(std::string* error);
    // Closes the pseudo-terminal (the client sees the link drop) and removes the link.
    // unplugged: the link stays but names nothing, as a COM name does while its device is
    // unplugged, so a client opening it meanwhile fails instead of falling back to the
    // default tty of that COM number (a real port on some machines).
    void down(bool unplugged = false);
    bool isUp() const { return m_master >= 0; }
    const std::string& devicePath() const { return m_devicePath; }

    // Waits up to waitMs for bytes and appends what is there to bytes. Returns the count
    // appended, 0 when none came, -1 when the link failed.
    long readSome(std::vector<std::uint8_t>* bytes, int waitMs);
    // Writes all bytes within a bounded time (a client that stopped reading is given up
    // on), none before notBefore. When pace is set each byte reaches the client only once
    // its character time has passed on the line, after the bytes still on their way.
    // False with the reason in error.
    bool writeAll(const std::vector<std::uint8_t>& bytes, bool pace, std::chrono::steady_clock::time_point notBefore,
                  std::string* error);

    // How long one character takes on the line as the client has set it up: start bit,
    // data bits, parity bit and stop bits at its baud rate. Zero when the rate is one the
    // simulator does not know, or the link is down.
    std::chrono::nanoseconds characterTime() const;
    // The line settings behind characterTime, for the trace ("115200 baud, 10 bits").
    std::string lineDescription() const;

private:
    std::string m_linkPath;
    std::string m_devicePath;
    int m_master = -1;
    int m_terminal = -1;
    // When the last paced reply byte is through the line.
    std::chrono::steady_clock::time_point m_txFreeAt{};
};

} // namespace sim
