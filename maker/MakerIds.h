// The maker's identifiers: every value that belongs to the scanner maker rather than to
// the tool. They are ours to choose and are gathered here so that a change of hardware
// touches one file.
#pragma once

#include <cstdint>

namespace maker {

// USB identity of the maker's USB-serial link (the virtual COM port of port type QLX-USB).
// The discovery builds its device patterns as "Vid_0%X&Pid_0%X", which spells a proper
// four-digit id only for values below 0x1000; both ids are chosen to stay there.
inline constexpr std::uint16_t kUsbVendorId = 0x0E1B;
inline constexpr std::uint16_t kUsbSerialProductId = 0x0402;

// USB HID identity of the maker's scanners (port type IBM-USB, the IBM point-of-sale HID
// protocol). A scanner that does not know its model yet reports the default product id; once
// it does, it reports the product id of its model class: model B and model C have one each,
// every other model shares the third.
inline constexpr std::uint16_t kUsbHidDefaultProductId = 0x0410;
inline constexpr std::uint16_t kUsbHidModelProductIds[3] = {0x0411, 0x0412, 0x0413};

// Model codes of the image header (4 characters each): model A is the one model of the
// "BIN" family and belongs to flash map "00"; B, C and D are "PXA" models of flash maps
// "01", "02" and "03"; the universal code marks a "PXA" image that fits every model.
inline constexpr char kModelA[] = "K7A1";
inline constexpr char kModelB[] = "K8B2";
inline constexpr char kModelC[] = "K8C3";
inline constexpr char kModelD[] = "K8D4";
inline constexpr char kModelUniversal[] = "K8UV";
// An image whose marker is neither "PXA" nor "BIN".
inline constexpr char kModelNotValid[] = "NOTV";

// The two model classes (image model codes) that have a USB HID product id of their own:
// kUsbHidModelProductIds[0] and [1]; every other class gets kUsbHidModelProductIds[2].
inline constexpr const char* kUsbHidOwnProductIdClasses[2] = {kModelB, kModelC};

// Firmware number of the older scanner generation: it cannot report section CRCs that
// match an image, so every updatable section is written without the comparison.
inline constexpr unsigned long kLegacyFirmwareNumber = 100216;
// The scanner counts firmware updates from this firmware number on.
inline constexpr unsigned long kFlashCounterMinFirmware = 300000;

// Put in front of a part number decoded from the older release-one reply layout.
inline constexpr char kPartNumberPrefix[] = "497-";

// Device refresh: asks udev to re-announce the maker's USB devices so that a USB link
// that dropped off comes back. %04x is the vendor id.
inline constexpr char kDeviceRefreshCommand[] =
    "udevadm trigger --action=add --subsystem-match=usb --attr-match=idVendor=%04x";

} // namespace maker
