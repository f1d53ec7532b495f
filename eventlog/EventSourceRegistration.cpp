// libQLXKVFlashEventLog: registers the event source "QLXKVFlash" that the engine's event
// log writer reports under, naming this library as the source's category and event
// message file. Nothing loads it at run time; it is registered at installation by the
// self-registration tool (qlxkv-regsvr) and unregistered at removal.
//
// The library exports exactly the two entry points; everything else is hidden.
#include <string>

#include "eventlog/SelfRegistration.h"
#include "platform/modulepath.h"
#include "platform/registry.h"

namespace {

constexpr char kApplicationLog[] = "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application";
constexpr char kSourceName[] = "QLXKVFlash";
// Error, warning and information.
constexpr std::uint32_t kTypesSupported = 7;
constexpr std::uint32_t kCategoryCount = 1;
// The longest module path that the registration records.
constexpr std::size_t kMaxModulePath = 512;

// The full path of this library, as the loader mapped it; empty when it cannot be told or
// does not fit the registration's limit (a cut path would name some other file).
std::string ownModulePath()
{
    const std::string path = platform::moduleFileOf(reinterpret_cast<const void*>(&DllRegisterServer));
    if (path.empty() || path.size() >= kMaxModulePath)
        return {};
    return path;
}

std::string sourceKey()
{
    return std::string(kApplicationLog) + "\\" + kSourceName;
}

} // namespace

extern "C" __attribute__((visibility("default"))) SelfRegResult DllRegisterServer()
{
    const std::string key = sourceKey();
    if (!platform::reg::createKey(key))
        return kSelfRegClassError;
    if (!platform::reg::setDword(key, "CategoryCount", kCategoryCount))
        return kSelfRegClassError;
    if (!platform::reg::setDword(key, "TypesSupported", kTypesSupported))
        return kSelfRegClassError;
    const std::string path = ownModulePath();
    if (path.empty())
        return kSelfRegClassError;
    if (!platform::reg::setString(key, "CategoryMessageFile", path))
        return kSelfRegClassError;
    return platform::reg::setString(key, "EventMessageFile", path) ? kSelfRegOk : kSelfRegClassError;
}

extern "C" __attribute__((visibility("default"))) SelfRegResult DllUnregisterServer()
{
    if (!platform::reg::openKey(kApplicationLog))
        return kSelfRegClassError;
    return platform::reg::deleteKey(sourceKey()) ? kSelfRegOk : kSelfRegClassError;
}
