// The simulated scanner's end of the USB cable: a listening Unix socket in the prefix's
// hidraw folder that the stand-in HID library (tools/hid-standin) lists and connects to as
// a HID device. It answers the library's "describe" packets itself (vendor id, product id,
// report descriptor) and hands every output report to its caller.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

class HidLink {
public:
    using Bytes = std::vector<std::uint8_t>;

    HidLink(std::string socketPath, std::uint16_t vendorId, std::uint16_t productId, Bytes descriptor);
    ~HidLink() { down(); }
    HidLink(const HidLink&) = delete;
    HidLink& operator=(const HidLink&) = delete;

    // Creates the socket (and its folder). False with the reason in error.
    bool up(std::string* error);
    // Closes every connection and removes the socket: the device is gone from the bus.
    void down();
    const std::string& socketPath() const { return m_path; }

    // One output report from a client within waitMs: true with it in report (report id
    // first) and the client in *client; false when none came.
    bool nextReport(int waitMs, Bytes* report, int* client);
    // Sends one input report to a client; false when it is gone.
    bool send(int client, const Bytes& report);

private:
    void dropClient(int fd);

    std::string m_path;
    Bytes m_description; // the answer to "describe"
    int m_listener = -1;
    std::vector<int> m_clients;
};

} // namespace sim
