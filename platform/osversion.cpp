// Operating system version: NT 5.1 unless the registry store names another.
#include "platform/osversion.h"

#include "platform/registry.h"

namespace platform {

// Without the key, the NT 5.1 default counts as success; with it, all three values are read before
// any field is written, so a failed query leaves info as it was, and extended is never looked at.
bool getVersionEx(OsVersionInfo& info, bool /*extended*/)
{
    const auto key = reg::openKey(kOsVersionKey);
    if (!key) {
        info.majorVersion = 5;
        info.minorVersion = 1;
        info.platformId = static_cast<std::uint32_t>(OsPlatform::WindowsNt);
        return true;
    }
    const auto platformId = key->dword("PlatformId");
    const auto major = key->dword("MajorVersion");
    const auto minor = key->dword("MinorVersion");
    if (!platformId || !major || !minor)
        return false;
    info.platformId = *platformId;
    info.majorVersion = *major;
    info.minorVersion = *minor;
    return true;
}

} // namespace platform
