// The two self-registration entry points of the event source library, in the convention of
// the platform's self-registration tool: 0 is success, a negative value (high bit set)
// is failure.
#pragma once

#include <cstdint>

using SelfRegResult = std::int32_t;

inline constexpr SelfRegResult kSelfRegOk = 0;
// The failure code of the convention for a registration that could not be written.
inline constexpr SelfRegResult kSelfRegClassError = static_cast<SelfRegResult>(0x80040201U);

extern "C" {
using SelfRegEntryPoint = SelfRegResult (*)();
// Registers the event source "QLXKVFlash" with this library as its message file.
SelfRegResult DllRegisterServer();
// Removes the event source's key.
SelfRegResult DllUnregisterServer();
}
