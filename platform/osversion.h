// The operating system version as the COM port discovery asks for it.
//
// The tool runs on Linux and reports itself as NT 5.1 (the XP generation, whose discovery
// method reads the serial port map and the USB-serial driver's keys that the registry's
// live view provides). The registry store may name another version, so that the other
// discovery methods can be reached, under the documented key
//
//   HKEY_LOCAL_MACHINE\SOFTWARE\QLXKV\OsVersion
//       "PlatformId"   dword: 0 Win32s, 1 the 9x platform, 2 the NT platform
//       "MajorVersion" dword
//       "MinorVersion" dword
//
// A key that lacks one of the three values, or holds one that is not a dword, makes the
// version unreadable (the query fails).
#pragma once

#include <cstdint>

namespace platform {

inline constexpr char kOsVersionKey[] = "SOFTWARE\\QLXKV\\OsVersion";

enum class OsPlatform : std::uint32_t { Win32s = 0, Windows9x = 1, WindowsNt = 2 };

struct OsVersionInfo {
    std::uint32_t majorVersion = 0;
    std::uint32_t minorVersion = 0;
    std::uint32_t platformId = 0; // OsPlatform, or any other number a store names
};

// The version query. extended asks for the fuller record of the system the tool was
// designed on; here both forms give the same fields. False when the version cannot be read.
bool getVersionEx(OsVersionInfo& info, bool extended);

} // namespace platform
