// Loaded-module facility on dladdr(3).
#include "platform/modulepath.h"

#include <climits>
#include <cstdlib>
#include <dlfcn.h>

namespace platform {

std::string moduleDirOf(const void* address)
{
    Dl_info info{};
    if (dladdr(address, &info) == 0 || info.dli_fname == nullptr)
        return {};
    char resolved[PATH_MAX];
    if (::realpath(info.dli_fname, resolved) == nullptr)
        return {};
    std::string path = resolved;
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash == 0 ? 1 : slash);
}

} // namespace platform
