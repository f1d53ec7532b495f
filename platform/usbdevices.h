// The machine's serial ttys as sysfs shows them, with the USB identity of those that sit
// on a USB device.
//
// Only ttys backed by a device count, as the usual port listings have it: virtual
// consoles and pseudo-terminals have no device, and a legacy 8250 node whose UART type is
// unknown (0) has no UART behind it and is no port. The kernel's active console
// (class/tty/console/active) is left out as well: it is never a scanner.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

struct SerialTty {
    std::string name;       // "ttyS0", "ttyUSB0"
    std::string devicePath; // "/dev/ttyUSB0"
    bool usb = false;       // the tty sits on a USB device; the fields below are then set
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::string usbSerial;  // the device's serial number text, empty when it has none
    std::string usbPath;    // the device's place on the bus, as "1-1.2"
};

// The serial ttys under sysfsRoot ("/sys" on a running machine; tests pass a folder laid
// out the same way), sorted by name.
std::vector<SerialTty> listSerialTtys(const std::string& sysfsRoot = "/sys");

// The ttys the kernel writes its console to ("tty0", "ttyS0"): a serial console is no
// scanner, and the flash protocol sent to it would reach the machine's operator.
std::vector<std::string> activeConsoles(const std::string& sysfsRoot = "/sys");

} // namespace platform
