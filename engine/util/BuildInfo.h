// Version, build date and build number of the engine, as the banner shows them.
#pragma once

#include "version/Version.h"

namespace buildinfo {

inline constexpr const char* kVersion = QLXKV_VERSION;
inline constexpr const char* kBuildNumber = QLXKV_BUILD_NUMBER;

// The compiler's date and time of the engine's build ("Nov  7 2008", "09:23:10").
const char* buildDate();
const char* buildTime();

} // namespace buildinfo
