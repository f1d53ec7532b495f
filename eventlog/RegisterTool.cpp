// qlxkv-regsvr: the platform's self-registration tool. Loads a library by path and calls
// its DllRegisterServer, or DllUnregisterServer with -u.
//
//   qlxkv-regsvr [-u] [-s] LIBRARY
//
// Exit status, as the self-registration tool has always had it: 0 success, 1 a wrong
// command line, 3 the library cannot be loaded, 4 it lacks the entry point, 5 the entry
// point reported failure. -s keeps quiet about success and failure alike.
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <string>

#include "eventlog/SelfRegistration.h"

namespace {

enum ExitStatus { kOk = 0, kUsage = 1, kLoadFailed = 3, kNoEntryPoint = 4, kEntryPointFailed = 5 };

int usage()
{
    std::fprintf(stderr, "Usage: qlxkv-regsvr [-u] [-s] LIBRARY\n"
                         "  Registers LIBRARY by calling its DllRegisterServer.\n"
                         "  -u  unregister: call DllUnregisterServer instead\n"
                         "  -s  silent: print nothing\n");
    return kUsage;
}

} // namespace

int main(int argc, char** argv)
{
    bool unregister = false;
    bool silent = false;
    const char* library = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-u") == 0)
            unregister = true;
        else if (std::strcmp(argv[i], "-s") == 0)
            silent = true;
        else if (argv[i][0] == '-' || library != nullptr)
            return usage();
        else
            library = argv[i];
    }
    if (library == nullptr)
        return usage();

    // A bare name would be searched on the library path; the tool registers the file named.
    std::string path = library;
    if (path.find('/') == std::string::npos)
        path = "./" + path;
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        if (!silent)
            std::fprintf(stderr, "qlxkv-regsvr: cannot load %s: %s\n", library, dlerror());
        return kLoadFailed;
    }
    const char* entryName = unregister ? "DllUnregisterServer" : "DllRegisterServer";
    auto entry = reinterpret_cast<SelfRegEntryPoint>(dlsym(handle, entryName));
    if (entry == nullptr) {
        if (!silent)
            std::fprintf(stderr, "qlxkv-regsvr: %s has no entry point %s\n", library, entryName);
        dlclose(handle);
        return kNoEntryPoint;
    }
    const SelfRegResult result = entry();
    dlclose(handle);
    if (result < 0) {
        if (!silent)
            std::fprintf(stderr, "qlxkv-regsvr: %s in %s failed with 0x%08X\n", entryName, library,
                         static_cast<unsigned>(result));
        return kEntryPointFailed;
    }
    if (!silent)
        std::printf("%s in %s succeeded.\n", entryName, library);
    return kOk;
}
