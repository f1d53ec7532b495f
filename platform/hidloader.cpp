// hidapi bound through the shared-library facility (platform/sharedlibrary). The binding is
// shared by every user in the process and released (hid_exit, then the library unloaded) when
// the last one lets go. The library's own header gives the types and the signatures; nothing
// of it is linked.
#include "platform/hidloader.h"

#include "platform/sharedlibrary.h"

#include <cerrno>
#include <fstream>
#include <iterator>
#include <mutex>

#include <hidapi/hidapi.h>

namespace platform {

namespace {

#if defined(HID_API_MAKE_VERSION)
#if HID_API_VERSION >= HID_API_MAKE_VERSION(0, 14, 0)
// The macro is defined only when the header both has HID_API_MAKE_VERSION and is 0.14 or later.
// Older headers lack the macro entirely, hence the nested checks.
#define QLXKV_HIDAPI_HAS_REPORT_DESCRIPTOR 1
#endif
#endif
#ifdef QLXKV_HIDAPI_HAS_REPORT_DESCRIPTOR
using GetReportDescriptorFn = decltype(&hid_get_report_descriptor);
#else
// Headers before 0.14 do not declare it; this is its signature from 0.14 on, where it came.
using GetReportDescriptorFn = int (*)(hid_device* device, unsigned char* buffer, size_t size);
#endif

// A report descriptor is at most this long (the HID class limit).
constexpr std::size_t kMaxDescriptor = 4096;

// Stores the symbol's address, cast to the exact function-pointer type taken from the hidapi
// header, into the given slot.
template <class F>
void bind(const SharedLibrary& module, const char* name, F& function)
{
    function = reinterpret_cast<F>(module.symbol(name));
}

} // namespace

// Each slot starts null, and available() tests the slots for null, so a function that could not be
// bound leaves the binding unusable (the descriptor slot aside).
struct HidLibrary::Functions {
    decltype(&hid_init) init = nullptr;
    decltype(&hid_exit) exit = nullptr;
    decltype(&hid_enumerate) enumerate = nullptr;
    decltype(&hid_free_enumeration) freeEnumeration = nullptr;
    decltype(&hid_open_path) openPath = nullptr;
    decltype(&hid_close) close = nullptr;
    decltype(&hid_write) write = nullptr;
    decltype(&hid_read_timeout) readTimeout = nullptr;
    // Releases from 0.14 on only; the sysfs entry serves otherwise.
    GetReportDescriptorFn getReportDescriptor = nullptr;
};

// The static weak_ptr finds the binding without keeping it alive, and the mutex makes the lookup
// and the creation one step. If A and B acquire, both share one load; once both release, hid_exit
// runs and the library unloads, and a later call to acquire loads it afresh.
std::shared_ptr<HidLibrary> HidLibrary::acquire()
{
    static std::mutex guard;
    static std::weak_ptr<HidLibrary> shared;
    std::lock_guard<std::mutex> lock(guard);
    std::shared_ptr<HidLibrary> library = shared.lock();
    if (!library) {
        library.reset(new HidLibrary());
        shared = library;
    }
    return library;
}

// fn_ exists before the load, so available() and the destructor can read its slots even when the
// library is missing.
HidLibrary::HidLibrary() : fn_(std::make_unique<Functions>())
{
    module_ = SharedLibrary::load(kLibraryFile);
    if (module_ == nullptr)
        return;
    bind(*module_, "hid_init", fn_->init);
    bind(*module_, "hid_exit", fn_->exit);
    bind(*module_, "hid_enumerate", fn_->enumerate);
    bind(*module_, "hid_free_enumeration", fn_->freeEnumeration);
    bind(*module_, "hid_open_path", fn_->openPath);
    bind(*module_, "hid_close", fn_->close);
    bind(*module_, "hid_write", fn_->write);
    bind(*module_, "hid_read_timeout", fn_->readTimeout);
    bind(*module_, "hid_get_report_descriptor", fn_->getReportDescriptor);
    // hid_init is called only once every required function is bound. A failed init clears the
    // slot, so available() becomes false and the destructor skips hid_exit.
    if (available() && fn_->init() != 0)
        fn_->init = nullptr; // a library that cannot start is no library
}

HidLibrary::~HidLibrary()
{
    // The body runs before the members are destroyed, so hid_exit is called while the library is
    // still loaded.
    if (available())
        fn_->exit();
}

bool HidLibrary::available() const
{
    return module_ != nullptr && fn_->init != nullptr && fn_->exit != nullptr && fn_->enumerate != nullptr &&
           fn_->freeEnumeration != nullptr && fn_->openPath != nullptr && fn_->close != nullptr &&
           fn_->write != nullptr && fn_->readTimeout != nullptr;
}

std::vector<HidDeviceEntry> HidLibrary::enumerate() const
{
    std::vector<HidDeviceEntry> entries;
    if (!available())
        return entries;
    // Zero vendor and product ids match every device. Entries without a path are skipped, and the
    // paths are copied before the list is freed.
    hid_device_info* list = fn_->enumerate(0, 0);
    for (const hid_device_info* d = list; d != nullptr; d = d->next) {
        if (d->path != nullptr)
            entries.push_back({d->path, d->vendor_id, d->product_id});
    }
    if (list != nullptr)
        fn_->freeEnumeration(list);
    return entries;
}

HidLibrary::Device HidLibrary::open(const std::string& path, int* error) const
{
    if (!available()) {
        if (error != nullptr)
            *error = ENOSYS;
        return nullptr;
    }
    // errno is cleared first so a stale value is not reported; when the library sets none, ENODEV
    // is used.
    errno = 0;
    hid_device* device = fn_->openPath(path.c_str());
    if (device == nullptr) {
        if (error != nullptr)
            *error = errno != 0 ? errno : ENODEV;
        return nullptr;
    }
    // The deleter captures the close function by value rather than this, so it needs nothing of
    // the HidLibrary object.
    const auto close = fn_->close;
    return Device(device, [close](void* d) { close(static_cast<hid_device*>(d)); });
}

long HidLibrary::write(const Device& device, const std::uint8_t* report, std::size_t length, int* error) const
{
    errno = 0;
    // A null device gives -1 without calling the library, and *error then falls back to EIO.
    const int written = device ? fn_->write(static_cast<hid_device*>(device.get()), report, length) : -1;
    if (written < 0 && error != nullptr)
        *error = errno != 0 ? errno : EIO;
    return written;
}

long HidLibrary::read(const Device& device, std::uint8_t* buffer, std::size_t length, int waitMs, int* error) const
{
    errno = 0;
    // A count of 0 means the wait ran out, reported as ETIMEDOUT; on success *error is left
    // untouched.
    const int count = device ? fn_->readTimeout(static_cast<hid_device*>(device.get()), buffer, length, waitMs) : -1;
    if (count < 0 && error != nullptr)
        *error = errno != 0 ? errno : EIO;
    else if (count == 0 && error != nullptr)
        *error = ETIMEDOUT;
    return count;
}

bool HidLibrary::reportDescriptor(const Device& device, const std::string& path, std::vector<std::uint8_t>& out) const
{
    out.clear();
    if (!device)
        return false;
    if (fn_->getReportDescriptor != nullptr) {
        // The buffer is sized to the class limit and then cut to the returned size, so a 52-byte
        // descriptor leaves 52 bytes in out.
        out.resize(kMaxDescriptor);
        const int size = fn_->getReportDescriptor(static_cast<hid_device*>(device.get()), out.data(), out.size());
        if (size < 0) {
            out.clear();
            return false;
        }
        out.resize(static_cast<std::size_t>(size));
        return true;
    }
    // The fallback works only for a /dev/hidrawN path. It reads the whole sysfs file, keeps at
    // most 4096 bytes and treats an empty file as failure.
    const std::string file = hidrawDescriptorFile(path);
    if (file.empty())
        return false;
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (out.size() > kMaxDescriptor)
        out.resize(kMaxDescriptor);
    return !out.empty();
}

std::string hidrawDescriptorFile(const std::string& devicePath)
{
    static const std::string kDev = "/dev/";
    if (devicePath.compare(0, kDev.size(), kDev) != 0)
        return {};
    const std::string node = devicePath.substr(kDev.size());
    // "/dev/hidraw3" passes. "/dev/hidraw" (node of length 6) and "/dev/hidraw3a" (a non-digit)
    // are refused, and so is "/dev/usb/hidraw1", whose node does not start with "hidraw".
    if (node.compare(0, 6, "hidraw") != 0 || node.size() == 6 ||
        node.find_first_not_of("0123456789", 6) != std::string::npos)
        return {};
    return "/sys/class/hidraw/" + node + "/device/report_descriptor";
}

} // namespace platform
