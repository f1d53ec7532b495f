// qlxkv-comports: lists the COM ports as the engine's discovery sees them, with the device
// each one opens and the USB identity behind it, and the port of the scanner's USB-serial
// link, so that a technician on Linux knows what to put in COMPORT.
//
//   qlxkv-comports [-h|--help] [-V|--version]
//
// Exit status: 0 when the serial port map was read, else the discovery's result code
// (65 no serial port map, 68 an operating system version without a discovery method);
// 2 for a wrong command line.
// The discovery's own log lines go to the prefix folder, not to the working folder.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <getopt.h>
#include <string>
#include <vector>

#include "engine/Result.h"
#include "engine/config/ConfigParam.h"
#include "engine/util/ScanUtility.h"
#include "maker/MakerIds.h"
#include "platform/comname.h"
#include "platform/prefix.h"
#include "platform/registry.h"
#include "platform/usbdevices.h"
#include "version/Version.h"

namespace fs = std::filesystem;

namespace {

const char* osName(OS_VERSION os)
{
    switch (os) {
    case OS_WIN95: return "Windows 95";
    case OS_WIN98: return "Windows 98";
    case OS_WINME: return "Windows Me";
    case OS_WINNT: return "Windows NT 4";
    case OS_WIN2000: return "Windows 2000";
    case OS_WINXP: return "Windows XP";
    case OS_WIN2003: return "Windows Server 2003";
    case OS_WIN32S: return "Win32s";
    default: return "unknown";
    }
}

// "/dev/ttyUSB0", or for a link "…/dosdevices/com5 -> /dev/pts/3".
std::string deviceText(const std::string& device)
{
    std::error_code error;
    if (fs::is_symlink(device, error)) {
        const fs::path target = fs::read_symlink(device, error);
        return device + " -> " + (error ? std::string("?") : target.string());
    }
    return device;
}

const platform::SerialTty* ttyBehind(const std::vector<platform::SerialTty>& ttys, const std::string& device)
{
    std::error_code error;
    const fs::path resolved = fs::weakly_canonical(device, error);
    for (const platform::SerialTty& tty : ttys) {
        if (tty.devicePath == device || (!error && tty.devicePath == resolved.string()))
            return &tty;
    }
    return nullptr;
}

constexpr int kUsage = 2;

void printUsage(std::FILE* to)
{
    std::fprintf(to, "Usage: qlxkv-comports [--help] [--version]\n"
                     "  Lists the COM ports as the flash tool finds them (COM number, the device it\n"
                     "  opens, the USB vendor:product id behind it) and the COM port of the scanner's\n"
                     "  USB-serial link. Links $QLXKV_PREFIX/dosdevices/comN name further ports.\n"
                     "  -h, --help     print this help and exit\n"
                     "  -V, --version  print the version and exit\n");
}

} // namespace

int main(int argc, char** argv)
{
    static const struct option kLongOptions[] = {
        {"help", no_argument, nullptr, 'h'}, {"version", no_argument, nullptr, 'V'}, {nullptr, 0, nullptr, 0}};
    for (int c; (c = getopt_long(argc, argv, "hV", kLongOptions, nullptr)) != -1;) {
        if (c == 'h') {
            printUsage(stdout);
            return 0;
        }
        if (c == 'V') {
            std::printf("qlxkv-comports %s\n", QLXKV_VERSION);
            return 0;
        }
        printUsage(stderr);
        return kUsage;
    }
    if (optind < argc) {
        std::fprintf(stderr, "qlxkv-comports: unexpected argument '%s'\n", argv[optind]);
        printUsage(stderr);
        return kUsage;
    }

    CConfigParam config;
    platform::makeDirs(platform::prefixDir());
    config.getMiscParam()->setLogPath(platform::prefixDir().c_str());
    CScanUtility utility(&config);

    const OS_VERSION os = utility.determineOs();
    int ports[CScanUtility::kMaxComPorts] = {};
    int count = 0;
    const std::uint16_t result = utility.getComPorts(ports, &count);
    if (const std::string problem = utility.registryStoreProblem(); !problem.empty())
        std::fprintf(stderr, "Registry store %s; it is read as empty.\n", problem.c_str());
    if (result != Result::Success) {
        if (result == Result::OsNotSupported)
            std::printf("COM port discovery has no method for the operating system version %s (code 68).\n",
                        osName(os));
        else
            std::printf("The serial port map cannot be opened (code %u).\n", static_cast<unsigned>(result));
        return result;
    }

    const std::vector<platform::SerialTty> ttys = platform::listSerialTtys();
    int usbPort = 0;
    const std::uint16_t usbResult = utility.getVirtualPort(&usbPort);

    std::printf("COM ports (%d, discovery as on %s):\n", count, osName(os));
    for (int i = 0; i < count; ++i) {
        if (ports[i] <= 0) {
            std::printf("  (entry %d names no COM port)\n", i + 1);
            continue;
        }
        const std::string device = platform::comDevicePath(ports[i]);
        std::string line = "  COM" + std::to_string(ports[i]);
        line.resize(std::max<std::size_t>(line.size() + 1, 9), ' ');
        line += device.empty() ? std::string("(no device for this number)") : deviceText(device);
        if (const platform::SerialTty* tty = device.empty() ? nullptr : ttyBehind(ttys, device); tty && tty->usb) {
            char id[32];
            std::snprintf(id, sizeof id, "  USB %04x:%04x", tty->vendorId, tty->productId);
            line += id;
            if (tty->vendorId == maker::kUsbVendorId && tty->productId == maker::kUsbSerialProductId)
                line += " (scanner USB-serial link)";
        }
        std::printf("%s\n", line.c_str());
    }
    // Present on the machine but never offered to a run, with why.
    for (const std::string& console : platform::activeConsoles()) {
        if (const int com = platform::comNumberForDevice("/dev/" + console); com > 0)
            std::printf("  COM%-5d/dev/%s  not offered: the kernel's console, never a scanner\n", com,
                        console.c_str());
    }
    if (usbResult == 0 && usbPort > 0)
        std::printf("Scanner USB-serial link: COM%d (for PORTTYPE QLX-USB set COMPORT=%d under [CURRENT COM])\n",
                    usbPort, usbPort);
    else
        std::printf("No scanner USB-serial link found (code %u).\n", static_cast<unsigned>(usbResult));
    return 0;
}
