// The simulated scanner on USB HID: publishes the device through HidLink, answers every
// output report through HidScannerDevice, goes away and comes back for a re-enumeration or
// a dropped link, and traces it all. main.cpp runs it instead of the pseudo-terminal when
// --hid is given.
#pragma once

#include <csignal>
#include <string>

#include "FlashMemory.h"
#include "SimOptions.h"

namespace sim {

// The socket path of the device for a COM-style number n: <prefix>/hidraw/scanner-<n>.sock.
std::string hidSocketPath(const std::string& prefix, int number);

// Serves until *stop is set or the lifetime ends. Exit status as main's: 0, or 3 when the
// device cannot be published.
int runHidSimulator(const SimOptions& options, FlashMemory& memory, const std::string& prefix,
                    const volatile std::sig_atomic_t* stop);

} // namespace sim
