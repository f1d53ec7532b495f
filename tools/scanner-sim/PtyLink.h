// The simulated scanner's end of the cable: a pseudo-terminal whose other end is
// published as $QLXKV_PREFIX/dosdevices/comN, so the tool opens it as COM n.
//
// The scanner keeps the terminal end open too, so that a client that closes and opens
// the port again never leaves the link without a reader, and sets it raw: the terminal
// must not echo, translate or buffer the protocol bytes before the client sets it up.
#pragma once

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
    // on), paced at the line's baud rate when pace is set. False with the reason in error.
    bool writeAll(const std::vector<std::uint8_t>& bytes, bool pace, std::string* error);

private:
    std::string m_linkPath;
    std::string m_devicePath;
    int m_master = -1;
    int m_terminal = -1;
};

} // namespace sim
