// The live part of the registry view: keys that the system the tool was designed on keeps
// up to date from its hardware, built here from the machine's serial ttys and the
// prefix's COM port links.
//
//   HARDWARE\DEVICEMAP\SERIALCOMM       one value per COM port, data "COMn": each link
//                                       $QLXKV_PREFIX/dosdevices/comN ("\DosDevices\comN"),
//                                       and each real serial tty under its default COM
//                                       number ("\Device\ttyS0"), unless a link already
//                                       names that number or points at that tty.
//   The USB-serial driver's keys, for each tty on a USB device with the maker's vendor and
//   product id, hub instance H (the device's serial number, else "usb-" and its bus path)
//   and Edgeport instance T (the tty's name):
//   SYSTEM\CurrentControlSet\Services\EdgeSer\Enum
//                                       "Count" and the values "0", "1", ...:
//                                       "USB\Vid_0vvv&Pid_0ppp\H", then "EdgeSer\H\T"
//   SYSTEM\CurrentControlSet\Enum\EdgeSer\H\T
//                                       "CompatibleIDs" = multi-string "EdgeSer\H"
//   SYSTEM\CurrentControlSet\Enum\EdgeSer\H\T\Device Parameters
//                                       "PortName" = "COMn" (its link's number, else its
//                                       default COM number)
#pragma once

#include <string>
#include <vector>

#include "platform/registrytree.h"
#include "platform/usbdevices.h"

namespace platform::reg {

struct ComLink {
    int number = 0;
    std::string target; // the resolved path the link points to; empty when dangling
};

struct LiveSources {
    std::vector<SerialTty> ttys;
    std::vector<ComLink> links;
    std::uint16_t makerVendorId = 0;
    std::uint16_t makerProductId = 0;
};

// The sources of the running machine: /sys, the prefix's links and the maker's ids.
LiveSources gatherLiveSources();

// Adds the live keys built from sources to tree (paths below "HKEY_LOCAL_MACHINE").
void addLiveKeys(Tree& tree, const LiveSources& sources);

} // namespace platform::reg
