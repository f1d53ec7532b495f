// libhidapi-hidraw.so.0 for the USB replies fuzz target: one HID device that exists only in
// memory and answers from a script, so that an input runs through the real port library and
// command set without sockets, threads or waits. The target loads this file by its path
// before anything binds the HID library; the HID device facility's dlopen by name then finds
// it loaded already (by its soname) and binds these functions.
//
// replayhid_reset gives the device's ids and its report descriptor and forgets the reports
// left; replayhid_add_report queues one input report as hidraw delivers it (the report id
// first when the device numbers its reports). Each read takes the next one; a read after the
// last one times out at once. Writes always succeed.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include <hidapi/hidapi.h>

#define REPLAY_EXPORT extern "C" __attribute__((visibility("default")))

struct hid_device_ {
    int unused = 0;
};

namespace {

const char kPath[] = "/dev/hidraw-replay";

struct Script {
    unsigned short vendorId = 0;
    unsigned short productId = 0;
    std::vector<unsigned char> descriptor;
    std::deque<std::vector<unsigned char>> reports;
};

Script& script()
{
    static Script s;
    return s;
}

} // namespace

REPLAY_EXPORT void replayhid_reset(unsigned short vendorId, unsigned short productId, const unsigned char* descriptor,
                                   size_t descriptorSize)
{
    Script& s = script();
    s.vendorId = vendorId;
    s.productId = productId;
    s.descriptor.assign(descriptor, descriptor + descriptorSize);
    s.reports.clear();
}

REPLAY_EXPORT void replayhid_add_report(const unsigned char* report, size_t size)
{
    script().reports.emplace_back(report, report + size);
}

REPLAY_EXPORT int hid_init(void)
{
    return 0;
}

REPLAY_EXPORT int hid_exit(void)
{
    return 0;
}

REPLAY_EXPORT hid_device_info* hid_enumerate(unsigned short, unsigned short)
{
    auto* info = static_cast<hid_device_info*>(std::calloc(1, sizeof(hid_device_info)));
    if (info == nullptr)
        return nullptr;
    info->path = ::strdup(kPath);
    info->vendor_id = script().vendorId;
    info->product_id = script().productId;
    info->interface_number = -1;
    return info;
}

REPLAY_EXPORT void hid_free_enumeration(hid_device_info* devices)
{
    while (devices != nullptr) {
        hid_device_info* next = devices->next;
        std::free(devices->path);
        std::free(devices);
        devices = next;
    }
}

REPLAY_EXPORT hid_device* hid_open_path(const char* path)
{
    if (path == nullptr || std::strcmp(path, kPath) != 0) {
        errno = ENOENT;
        return nullptr;
    }
    return new hid_device;
}

REPLAY_EXPORT void hid_close(hid_device* device)
{
    delete device;
}

REPLAY_EXPORT int hid_write(hid_device* device, const unsigned char* data, size_t length)
{
    if (device == nullptr || data == nullptr || length == 0) {
        errno = EINVAL;
        return -1;
    }
    return static_cast<int>(length);
}

REPLAY_EXPORT int hid_read_timeout(hid_device* device, unsigned char* data, size_t length, int)
{
    if (device == nullptr || data == nullptr) {
        errno = EINVAL;
        return -1;
    }
    Script& s = script();
    if (s.reports.empty())
        return 0;
    const std::vector<unsigned char> report = std::move(s.reports.front());
    s.reports.pop_front();
    // An empty report is none: the read times out, as hidraw never hands over 0 bytes.
    const std::size_t count = std::min(length, report.size());
    if (count != 0)
        std::memcpy(data, report.data(), count);
    return static_cast<int>(count);
}

REPLAY_EXPORT int hid_get_report_descriptor(hid_device* device, unsigned char* buffer, size_t size)
{
    if (device == nullptr || buffer == nullptr) {
        errno = EINVAL;
        return -1;
    }
    const std::vector<unsigned char>& d = script().descriptor;
    const std::size_t count = std::min(size, d.size());
    std::memcpy(buffer, d.data(), count);
    return static_cast<int>(count);
}
