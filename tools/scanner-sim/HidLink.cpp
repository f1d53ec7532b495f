// HidLink: a sequenced-packet Unix socket with any number of connections, served by poll.
#include "HidLink.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "../hid-standin/HidSocketWire.h"
#include "platform/prefix.h"

namespace sim {

HidLink::HidLink(std::string socketPath, std::uint16_t vendorId, std::uint16_t productId, Bytes descriptor)
    : m_path(std::move(socketPath))
{
    // The description packet is the describe tag, the vendor and product ids each low byte first,
    // then the report descriptor. For example, vendor 0x1234 is sent as 34 12.
    m_description.resize(5 + descriptor.size());
    m_description[0] = static_cast<std::uint8_t>(hidwire::kDescribe);
    m_description[1] = static_cast<std::uint8_t>(vendorId & 0xFF);
    m_description[2] = static_cast<std::uint8_t>(vendorId >> 8);
    m_description[3] = static_cast<std::uint8_t>(productId & 0xFF);
    m_description[4] = static_cast<std::uint8_t>(productId >> 8);
    std::copy(descriptor.begin(), descriptor.end(), m_description.begin() + 5);
}

bool HidLink::up(std::string* error)
{
    // Only a path containing a slash has a folder to create.
    const std::size_t slash = m_path.rfind('/');
    if (slash != std::string::npos && !platform::makeDirs(m_path.substr(0, slash))) {
        *error = "cannot create the folder of " + m_path;
        return false;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path must hold the path and its terminating NUL, so a path as long as the field is
    // refused.
    if (m_path.size() >= sizeof address.sun_path) {
        *error = "socket path too long: " + m_path;
        return false;
    }
    // A socket file left by an earlier run is unlinked before bind, which would otherwise fail
    // because the path exists.
    std::memcpy(address.sun_path, m_path.c_str(), m_path.size() + 1);
    ::unlink(m_path.c_str());
    // The listener is non-blocking, so accept4 never waits after poll has reported it readable.
    m_listener = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listener, 8) != 0) {
        *error = m_path + ": " + std::strerror(errno);
        down();
        return false;
    }
    return true;
}

void HidLink::down()
{
    for (int fd : m_clients)
        ::close(fd);
    m_clients.clear();
    // The socket file is unlinked only when this link had a listener. A link that never came up
    // leaves the path alone.
    if (m_listener >= 0) {
        ::close(m_listener);
        m_listener = -1;
        ::unlink(m_path.c_str());
    }
}

void HidLink::dropClient(int fd)
{
    ::close(fd);
    m_clients.erase(std::remove(m_clients.begin(), m_clients.end(), fd), m_clients.end());
}

bool HidLink::nextReport(int waitMs, Bytes* report, int* client)
{
    if (m_listener < 0)
        return false;
    std::vector<pollfd> fds;
    // The listener is always poll entry 0; clients follow from entry 1 in the order of m_clients.
    fds.push_back({m_listener, POLLIN, 0});
    for (int fd : m_clients)
        fds.push_back({fd, POLLIN, 0});
    // A timeout (0) or a poll error (-1) both count as no report.
    if (::poll(fds.data(), fds.size(), waitMs) <= 0)
        return false;
    // A client accepted here is not in this round's poll set; its first packet is read on a later
    // call.
    if ((fds[0].revents & POLLIN) != 0) {
        const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0)
            m_clients.push_back(fd);
    }
    for (std::size_t i = 1; i < fds.size(); ++i) {
        if (fds[i].revents == 0)
            continue;
        Bytes packet(hidwire::kMaxPacket);
        const ssize_t n = ::recv(fds[i].fd, packet.data(), packet.size(), MSG_DONTWAIT);
        if (n <= 0) {
            // 0 means the client closed its end; EAGAIN means nothing is queued despite the
            // wake-up. Any other error drops the client.
            if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
                dropClient(fds[i].fd);
            continue;
        }
        // Describe packets are answered here and the loop goes on. The loop returns at the first
        // write packet, so other clients' pending packets stay queued for later calls.
        if (packet[0] == static_cast<std::uint8_t>(hidwire::kDescribe)) {
            if (::send(fds[i].fd, m_description.data(), m_description.size(), MSG_NOSIGNAL) < 0)
                dropClient(fds[i].fd);
        } else if (packet[0] == static_cast<std::uint8_t>(hidwire::kWrite)) {
            // The tag byte is stripped, leaving the report with its report id first.
            report->assign(packet.begin() + 1, packet.begin() + n);
            *client = fds[i].fd;
            return true;
        }
    }
    return false;
}

bool HidLink::send(int client, const Bytes& report)
{
    // Input reports travel behind the report tag, the counterpart of the write tag stripped in
    // nextReport.
    Bytes packet{static_cast<std::uint8_t>(hidwire::kReport)};
    packet.insert(packet.end(), report.begin(), report.end());
    // MSG_NOSIGNAL makes a send to a closed client fail with an error instead of raising SIGPIPE,
    // and the client is dropped.
    if (::send(client, packet.data(), packet.size(), MSG_NOSIGNAL) < 0) {
        dropClient(client);
        return false;
    }
    return true;
}

} // namespace sim
