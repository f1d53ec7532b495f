// Shared-library facility on dlopen(3); see sharedlibrary.h.
#include "platform/sharedlibrary.h"

#include <dlfcn.h>

namespace platform {

std::unique_ptr<SharedLibrary> SharedLibrary::load(const std::string& path, std::string* error)
{
    // RTLD_NOW resolves every undefined symbol during the load, so a missing dependency fails here
    // rather than at a first call; RTLD_LOCAL keeps its symbols from libraries loaded later.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        if (error != nullptr) {
            const char* text = ::dlerror();
            *error = text != nullptr ? text : "";
        }
        return nullptr;
    }
    // The constructor is private, so plain new is used; the handle is owned from here and closed
    // by the destructor.
    return std::unique_ptr<SharedLibrary>(new SharedLibrary(handle));
}

SharedLibrary::~SharedLibrary()
{
    ::dlclose(handle_);
}

void* SharedLibrary::symbol(const char* name) const
{
    return ::dlsym(handle_, name);
}

} // namespace platform
