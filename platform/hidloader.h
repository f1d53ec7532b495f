// HID device facility: the HID functions of the system, bound by name at run time from the
// hidapi library ("libhidapi-hidraw.so.0", found on the library search path), so that the
// port library loads on a machine without it and then simply never finds a device.
//
// It lists the HID devices present, opens one by its path for reading and writing, writes
// and reads whole reports, and hands out a device's report descriptor (from the library
// when it has hid_get_report_descriptor, else from the hidraw node's sysfs entry). Failures
// report an errno; nothing here logs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

class SharedLibrary;

// One HID interface as the library lists it.
struct HidDeviceEntry {
    std::string path;
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
};

class HidLibrary {
public:
    static constexpr const char* kLibraryFile = "libhidapi-hidraw.so.0";

    // The process's binding, loaded at the first call and shared while anyone holds it.
    // Never null; available() tells whether it can be used.
    static std::shared_ptr<HidLibrary> acquire();

    ~HidLibrary();
    HidLibrary(const HidLibrary&) = delete;
    HidLibrary& operator=(const HidLibrary&) = delete;

    // True when the library was found and every function the port library calls is bound.
    bool available() const;

    // The HID interfaces present, in the library's order; empty when there are none or the
    // library is not available.
    std::vector<HidDeviceEntry> enumerate() const;

    // An open device; closed when the last holder lets go.
    using Device = std::shared_ptr<void>;
    // Opens the device at path for reading and writing; null with *error set on failure.
    Device open(const std::string& path, int* error) const;

    // Writes one report (report id in byte 0). The count written, or -1 with *error set.
    long write(const Device& device, const std::uint8_t* report, std::size_t length, int* error) const;
    // Reads one report into buffer (at most length bytes) within waitMs. The count read;
    // 0 when nothing came in time (*error is then ETIMEDOUT); -1 with *error set on failure.
    long read(const Device& device, std::uint8_t* buffer, std::size_t length, int waitMs, int* error) const;

    // The report descriptor of an open device; false when it cannot be had.
    bool reportDescriptor(const Device& device, const std::string& path, std::vector<std::uint8_t>& out) const;

private:
    HidLibrary();
    struct Functions;
    std::unique_ptr<Functions> fn_;
    std::unique_ptr<SharedLibrary> module_;
};

// The sysfs file that holds the report descriptor of a hidraw node ("/dev/hidraw3" ->
// "/sys/class/hidraw/hidraw3/device/report_descriptor"); empty for a path that is not one.
std::string hidrawDescriptorFile(const std::string& devicePath);

} // namespace platform
