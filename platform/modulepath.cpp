// Loaded-module facility on dladdr(3).
#include "platform/modulepath.h"

#include <climits>
#include <cstdlib>
#include <dlfcn.h>

namespace platform {

namespace {

// The loader's own name for the file that holds address; null when it cannot tell.
const char* loaderFileName(const void* address)
{
    Dl_info info{};
    if (dladdr(address, &info) == 0)
        return nullptr;
    return info.dli_fname;
}

} // namespace

std::string moduleDirOf(const void* address)
{
    const char* name = loaderFileName(address);
    if (name == nullptr)
        return {};
    char resolved[PATH_MAX];
    if (::realpath(name, resolved) == nullptr)
        return {};
    std::string path = resolved;
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash == 0 ? 1 : slash);
}

std::string moduleFileOf(const void* address)
{
    const char* name = loaderFileName(address);
    if (name == nullptr)
        return {};
    char resolved[PATH_MAX];
    return ::realpath(name, resolved) != nullptr ? resolved : name;
}

} // namespace platform
