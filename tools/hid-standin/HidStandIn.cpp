// The stand-in hidapi: hid_enumerate lists the simulated devices whose sockets are in the
// prefix's hidraw folder, hid_open_path connects to one, and writes and reads are packets on
// that connection (HidSocketWire.h). It behaves as the hidraw library does where the port
// library can tell: reads time out with 0, a device that went away fails reads and writes
// with -1 and ENODEV or EPIPE, an unknown path fails to open with ENOENT.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <dirent.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

#include <hidapi/hidapi.h>

#include "HidSocketWire.h"
#include "platform/clock.h"
#include "platform/prefix.h"

// Gives each entry point C linkage and default visibility, so the port library finds the functions
// under their hidapi names.
#define STANDIN_EXPORT extern "C" __attribute__((visibility("default")))

// One open connection: fd is the socket that hid_open_path connects and hid_close closes, and the
// object lives from hid_open_path to hid_close.
struct hid_device_ {
    int fd = -1;
    // Input reports that came while a descriptor was being fetched.
    std::deque<std::vector<unsigned char>> pending;
};

namespace {

// The whole budget for one description reply, counted from the request and not per packet.
constexpr int kDescribeWaitMs = 1000;

int connectTo(const std::string& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path must leave room for its terminating NUL, which the memcpy below copies.
    if (path.size() >= sizeof address.sun_path) {
        errno = ENAMETOOLONG;
        return -1;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // A socket file with no listener behind it counts as an unknown path, so it fails with
        // ENOENT like a missing one.
        const int error = errno == ECONNREFUSED ? ENOENT : errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

// One packet within waitMs: its length, 0 when none came, -1 when the peer is gone.
long receive(int fd, std::vector<unsigned char>& packet, int waitMs)
{
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, waitMs);
    if (ready == 0)
        return 0;
    if (ready < 0)
        return -1;
    // The buffer is grown to the largest packet first so that a sequenced packet is never cut
    // short, then trimmed to the length received.
    packet.resize(hidwire::kMaxPacket);
    const ssize_t n = ::recv(fd, packet.data(), packet.size(), 0);
    if (n <= 0) {
        // A zero-length receive means the device closed its end, so it is reported as ENODEV, the
        // error for a device that went away.
        errno = n == 0 ? ENODEV : errno;
        return -1;
    }
    packet.resize(static_cast<std::size_t>(n));
    return n;
}

// Asks for the device's description; false when it does not give one in time.
bool describe(hid_device* device, std::vector<unsigned char>& description)
{
    const char ask = hidwire::kDescribe;
    if (::send(device->fd, &ask, 1, MSG_NOSIGNAL) != 1)
        return false;
    // The deadline is fixed once, so reports arriving in between do not extend the wait.
    const std::uint64_t until = platform::tickCountMs() + kDescribeWaitMs;
    std::vector<unsigned char> packet;
    for (;;) {
        const std::uint64_t now = platform::tickCountMs();
        if (now >= until)
            return false;
        if (receive(device->fd, packet, static_cast<int>(until - now)) <= 0)
            return false;
        // Reports that arrive before the description are queued rather than dropped, and
        // hid_read_timeout hands them out before it reads again.
        if (packet[0] == hidwire::kReport) {
            device->pending.emplace_back(packet.begin() + 1, packet.end());
        } else if (packet[0] == hidwire::kDescribe && packet.size() >= 5) {
            description.assign(packet.begin() + 1, packet.end());
            return true;
        }
    }
}

// Lists the socket files in the prefix's hidraw folder. A missing folder gives an empty list, and
// names equal to the suffix alone are left out.
std::vector<std::string> socketPaths()
{
    const std::string dir = hidwire::hidSocketDir(platform::prefixDir());
    std::vector<std::string> paths;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (const dirent* e = ::readdir(d)) {
            const std::string name = e->d_name;
            const std::string suffix = hidwire::kSocketSuffix;
            if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
                paths.push_back(dir + "/" + name);
        }
        ::closedir(d);
    }
    // readdir order is unspecified, so sorting makes hid_enumerate list the devices in file-name
    // order.
    std::sort(paths.begin(), paths.end());
    return paths;
}

} // namespace

// The library keeps no global state, so there is nothing to set up or tear down.
STANDIN_EXPORT int hid_init(void)
{
    return 0;
}

STANDIN_EXPORT int hid_exit(void)
{
    return 0;
}

// Only connects and does not ask for a description, so the pending queue starts empty.
STANDIN_EXPORT hid_device* hid_open_path(const char* path)
{
    if (path == nullptr) {
        errno = EINVAL;
        return nullptr;
    }
    const int fd = connectTo(path);
    if (fd < 0)
        return nullptr;
    auto* device = new hid_device;
    device->fd = fd;
    return device;
}

STANDIN_EXPORT void hid_close(hid_device* device)
{
    if (device == nullptr)
        return;
    ::close(device->fd);
    delete device;
}

// Opens each socket in turn, asks it to describe itself and closes it again. Devices that refuse
// the connection or give no answer within kDescribeWaitMs are left out. A vendor or product id of
// 0 matches any id.
STANDIN_EXPORT hid_device_info* hid_enumerate(unsigned short vendorId, unsigned short productId)
{
    hid_device_info* first = nullptr;
    hid_device_info** tail = &first;
    for (const std::string& path : socketPaths()) {
        hid_device* device = hid_open_path(path.c_str());
        if (device == nullptr)
            continue;
        std::vector<unsigned char> description;
        const bool described = describe(device, description);
        hid_close(device);
        if (!described)
            continue;
        // The ids come low byte first. For example, bytes 0x34 0x12 give 0x1234.
        const auto vid = static_cast<unsigned short>(description[0] | description[1] << 8);
        const auto pid = static_cast<unsigned short>(description[2] | description[3] << 8);
        if ((vendorId != 0 && vid != vendorId) || (productId != 0 && pid != productId))
            continue;
        // calloc leaves the strings, usage fields and next null or zero. If allocation fails, the
        // list built so far is returned.
        auto* info = static_cast<hid_device_info*>(std::calloc(1, sizeof(hid_device_info)));
        if (info == nullptr)
            break;
        info->path = ::strdup(path.c_str());
        info->vendor_id = vid;
        info->product_id = pid;
        info->interface_number = -1;
        *tail = info;
        tail = &info->next;
    }
    return first;
}

STANDIN_EXPORT void hid_free_enumeration(hid_device_info* devices)
{
    while (devices != nullptr) {
        hid_device_info* next = devices->next;
        std::free(devices->path);
        std::free(devices);
        devices = next;
    }
}

STANDIN_EXPORT int hid_write(hid_device* device, const unsigned char* data, size_t length)
{
    if (device == nullptr || data == nullptr || length == 0) {
        errno = EINVAL;
        return -1;
    }
    std::vector<unsigned char> packet;
    packet.reserve(length + 1);
    packet.push_back(hidwire::kWrite);
    packet.insert(packet.end(), data, data + length);
    // MSG_NOSIGNAL turns a write to a device that went away into -1 with EPIPE instead of a
    // SIGPIPE. On success the caller's length is returned, not the packet's.
    const ssize_t sent = ::send(device->fd, packet.data(), packet.size(), MSG_NOSIGNAL);
    if (sent < 0)
        return -1;
    return static_cast<int>(length);
}

// Queued reports are returned at once. Otherwise it waits until the deadline, or without limit
// when milliseconds is negative, and skips any packet that is not a report. A report shorter than
// length returns its own size, so a 5-byte report read into 65 bytes returns 5.
STANDIN_EXPORT int hid_read_timeout(hid_device* device, unsigned char* data, size_t length, int milliseconds)
{
    if (device == nullptr || data == nullptr) {
        errno = EINVAL;
        return -1;
    }
    std::vector<unsigned char> report;
    if (!device->pending.empty()) {
        report = std::move(device->pending.front());
        device->pending.pop_front();
    } else {
        const std::uint64_t until = platform::tickCountMs() + static_cast<std::uint64_t>(std::max(milliseconds, 0));
        std::vector<unsigned char> packet;
        for (;;) {
            const std::uint64_t now = platform::tickCountMs();
            // Once the deadline has passed, the wait becomes 0, so the last poll returns at once.
            const int wait = milliseconds < 0 ? -1 : static_cast<int>(until > now ? until - now : 0);
            const long n = receive(device->fd, packet, wait);
            if (n < 0)
                return -1;
            if (n == 0)
                return 0;
            if (packet[0] == hidwire::kReport) {
                report.assign(packet.begin() + 1, packet.end());
                break;
            }
        }
    }
    const std::size_t count = std::min(length, report.size());
    std::memcpy(data, report.data(), count);
    return static_cast<int>(count);
}

// Asks the device again each time and strips the four id bytes. Any failure becomes -1 with EIO.
STANDIN_EXPORT int hid_get_report_descriptor(hid_device* device, unsigned char* buffer, size_t size)
{
    std::vector<unsigned char> description;
    if (device == nullptr || buffer == nullptr || !describe(device, description)) {
        errno = EIO;
        return -1;
    }
    // describe guarantees at least four bytes, so the subtraction cannot wrap. For a 33-byte
    // packet the description is 32 bytes and 28 of them are copied.
    const std::size_t count = std::min(size, description.size() - 4);
    std::memcpy(buffer, description.data() + 4, count);
    return static_cast<int>(count);
}
