// How the stand-in HID library and a simulated HID device talk: one Unix sequenced-packet
// socket per device, in the folder hidSocketDir(prefix) (the prefix of QLXKV_PREFIX), whose
// socket path is the device path the library lists. Packets keep their boundaries, so one
// packet is one report. The first byte of a packet says what it is:
//
//   client -> device  'D'                 describe yourself
//   device -> client  'D' vid pid desc... vendor and product id (2 bytes each, low byte
//                                         first), then the report descriptor
//   client -> device  'W' report...       one output report as hid_write got it (report id
//                                         in byte 0)
//   device -> client  'R' report...       one input report as a hidraw node delivers it:
//                                         report id first when the device numbers its
//                                         reports, the data alone when it does not
//
// A device that goes away (unplugged, re-enumerating) closes its sockets and removes its
// socket file; it comes back under the same path.
#pragma once

#include <cstdint>
#include <string>

namespace hidwire {

inline constexpr char kDescribe = 'D';
inline constexpr char kWrite = 'W';
inline constexpr char kReport = 'R';
inline constexpr const char* kSocketSuffix = ".sock";
// Larger than any report or descriptor the packets carry.
inline constexpr std::size_t kMaxPacket = 8192;

inline std::string hidSocketDir(const std::string& prefix)
{
    return prefix + "/hidraw";
}

} // namespace hidwire
