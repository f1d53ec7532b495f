// Shared-library facility: a library file loaded at run time and its entry points found by
// name (the platform's library loading and procedure lookup). The self-registration tool
// loads the library it is told to register this way.
#pragma once

#include <memory>
#include <string>

namespace platform {

class SharedLibrary {
public:
    // Loads the library file at path (a name without a '/' is searched on the library path)
    // with every symbol bound at once and none offered to libraries loaded later. Null on
    // failure, with *error (when given) holding the loader's text.
    static std::unique_ptr<SharedLibrary> load(const std::string& path, std::string* error = nullptr);

    // Unloads the library; its entry points must no longer be called.
    ~SharedLibrary();
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    // The address of the exported symbol name; null when the library has none.
    void* symbol(const char* name) const;

private:
    explicit SharedLibrary(void* handle) : handle_(handle) {}
    void* handle_;
};

} // namespace platform
