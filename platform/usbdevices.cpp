// Serial tty listing from /sys/class/tty.
#include "platform/usbdevices.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <sys/stat.h>

#include "platform/inputfile.h"

namespace platform {

namespace {

// A read failure gives an empty string, so a missing attribute and an empty one look alike to
// callers; "0403\n" comes back as "0403".
std::string readAttribute(const std::string& path)
{
    std::string text;
    // Attributes are a line of text; a page is more than any of them holds.
    if (!readInputFile(path, 4096, text))
        return {};
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    return text;
}

bool exists(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// Takes one to four characters that strtoul consumes entirely in base 16, so "0403" gives 0x0403
// while "", "12345" and "04g3" fail.
bool parseHex16(const std::string& text, std::uint16_t& out)
{
    if (text.empty() || text.size() > 4)
        return false;
    char* end = nullptr;
    const unsigned long v = std::strtoul(text.c_str(), &end, 16);
    if (end == nullptr || *end != '\0')
        return false;
    out = static_cast<std::uint16_t>(v);
    return true;
}

std::string realPath(const std::string& path)
{
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) == nullptr)
        return {};
    return resolved;
}

// Walks up from the tty's device to the USB device that carries it (the first folder
// with idVendor); a few levels cover usb-serial ports and CDC-ACM interfaces alike.
void fillUsbIdentity(const std::string& deviceDir, SerialTty& tty)
{
    std::string dir = deviceDir;
    // Each round drops the last path component, e.g. .../1-1/1-1:1.0/ttyUSB0 to .../1-1:1.0 to
    // .../1-1; the size check stops the walk at "/" or an empty string.
    for (int level = 0; level < 4 && dir.size() > 1; ++level) {
        if (exists(dir + "/idVendor")) {
            std::uint16_t vid = 0;
            std::uint16_t pid = 0;
            // A folder with idVendor whose IDs do not parse ends the walk, and the tty stays
            // marked as not USB.
            if (!parseHex16(readAttribute(dir + "/idVendor"), vid) ||
                !parseHex16(readAttribute(dir + "/idProduct"), pid))
                return;
            tty.usb = true;
            tty.vendorId = vid;
            tty.productId = pid;
            tty.usbSerial = readAttribute(dir + "/serial");
            // The folder's own name, e.g. "1-1" for .../usb1/1-1.
            tty.usbPath = dir.substr(dir.find_last_of('/') + 1);
            return;
        }
        dir = dir.substr(0, dir.find_last_of('/'));
    }
}

} // namespace

std::vector<std::string> activeConsoles(const std::string& sysfsRoot)
{
    std::vector<std::string> names;
    const std::string text = readAttribute(sysfsRoot + "/class/tty/console/active");
    std::size_t start = 0;
    while (start < text.size()) {
        // At the last word find_first_of returns npos, which min clamps to the size so substr
        // takes the rest, and start then passes the end and ends the loop.
        const std::size_t end = std::min(text.find_first_of(" \t\n", start), text.size());
        if (end > start)
            names.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return names;
}

std::vector<SerialTty> listSerialTtys(const std::string& sysfsRoot)
{
    std::vector<SerialTty> ttys;
    const std::vector<std::string> consoles = activeConsoles(sysfsRoot);
    const std::string classDir = sysfsRoot + "/class/tty";
    DIR* d = ::opendir(classDir.c_str());
    if (d == nullptr)
        return ttys;
    while (const dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        // A tty that is an active console is never listed as a port.
        if (name == "." || name == ".." || std::find(consoles.begin(), consoles.end(), name) != consoles.end())
            continue;
        const std::string ttyDir = classDir + "/" + name;
        const std::string deviceDir = realPath(ttyDir + "/device");
        // A node with no device link resolves to an empty path and is skipped.
        if (deviceDir.empty())
            continue;
        // The serial core reports the UART type; 0 is a placeholder node without a UART.
        const std::string type = readAttribute(ttyDir + "/type");
        // An unreadable type keeps the tty; only a readable one that strtol makes 0 drops it, and
        // strtol also yields 0 for text without digits.
        if (!type.empty() && std::strtol(type.c_str(), nullptr, 10) == 0)
            continue;
        SerialTty tty;
        tty.name = name;
        tty.devicePath = "/dev/" + name;
        fillUsbIdentity(deviceDir, tty);
        ttys.push_back(std::move(tty));
    }
    ::closedir(d);
    // readdir gives no set order, so sorting by name makes the list repeatable; the comparison is
    // by string, so ttyS10 comes before ttyS2.
    std::sort(ttys.begin(), ttys.end(), [](const SerialTty& a, const SerialTty& b) { return a.name < b.name; });
    return ttys;
}

} // namespace platform
