// COM port names: which tty a COM port number stands for.
//
// $QLXKV_PREFIX/dosdevices/comN (lower case, a symlink to a tty) wins when it exists;
// otherwise COM1..COM32 are /dev/ttyS0..31, COM33..64 /dev/ttyUSB0..31 and
// COM65..96 /dev/ttyACM0..31.
#pragma once

#include <string>
#include <vector>

namespace platform {

inline constexpr int kMaxComNumber = 96;

// The tty path for COM n; empty when n has no mapping (0, negative, above kMaxComNumber
// without a link). The link itself is returned, not its target, so a dangling link
// fails at open time with a clear error.
std::string comDevicePath(int comNumber);

// The COM number from a port name such as "\\.\COM12" or "COM12"; 0 when it is none.
int comNumberFromName(const std::string& portName);

// The default tty of COM n without looking at the prefix; empty when none.
std::string defaultComDevice(int comNumber);

// The COM number whose default mapping is the tty path (as /dev/ttyUSB3 -> 36); 0 if none.
int comNumberForDevice(const std::string& devicePath);

// COM numbers of the prefix's dosdevices links, ascending.
std::vector<int> linkedComNumbers();

} // namespace platform
