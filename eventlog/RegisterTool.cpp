// qlxkv-regsvr: the platform's self-registration tool. Loads a library by path and calls
// its DllRegisterServer, or DllUnregisterServer with -u.
//
//   qlxkv-regsvr [-u|--unregister] [-s|--silent] LIBRARY
//
// Exit status, as the self-registration tool has always had it: 0 success, 3 the library
// cannot be loaded, 4 it lacks the entry point, 5 the entry point reported failure; a
// wrong command line gives 2, as for every tool of the package. -s keeps quiet about
// success and failure alike.
#include <cstdio>
#include <getopt.h>
#include <string>

#include "eventlog/SelfRegistration.h"
#include "platform/sharedlibrary.h"
#include "version/Version.h"

namespace {

enum ExitStatus { kOk = 0, kUsage = 2, kLoadFailed = 3, kNoEntryPoint = 4, kEntryPointFailed = 5 };

void printUsage(std::FILE* to)
{
    std::fprintf(to, "Usage: qlxkv-regsvr [-u] [-s] LIBRARY\n"
                     "  Registers LIBRARY by calling its DllRegisterServer.\n"
                     "  -u, --unregister  call DllUnregisterServer instead\n"
                     "  -s, --silent      print nothing\n"
                     "  -h, --help        print this help and exit\n"
                     "  -V, --version     print the version and exit\n");
}

int usage()
{
    printUsage(stderr);
    return kUsage;
}

} // namespace

int main(int argc, char** argv)
{
    bool unregister = false;
    bool silent = false;
    static const struct option kLongOptions[] = {{"unregister", no_argument, nullptr, 'u'},
                                                 {"silent", no_argument, nullptr, 's'},
                                                 {"help", no_argument, nullptr, 'h'},
                                                 {"version", no_argument, nullptr, 'V'},
                                                 {nullptr, 0, nullptr, 0}};
    for (int c; (c = getopt_long(argc, argv, "ushV", kLongOptions, nullptr)) != -1;) {
        switch (c) {
        case 'u':
            unregister = true;
            break;
        case 's':
            silent = true;
            break;
        case 'h':
            printUsage(stdout);
            return kOk;
        case 'V':
            std::printf("qlxkv-regsvr %s\n", QLXKV_VERSION);
            return kOk;
        default:
            return usage();
        }
    }
    if (argc - optind != 1)
        return usage();
    const char* library = argv[optind];

    // A bare name would be searched on the library path; the tool registers the file named.
    std::string path = library;
    if (path.find('/') == std::string::npos)
        path = "./" + path;
    std::string loadError;
    auto module = platform::SharedLibrary::load(path, &loadError);
    if (module == nullptr) {
        if (!silent)
            std::fprintf(stderr, "qlxkv-regsvr: cannot load %s: %s\n", library, loadError.c_str());
        return kLoadFailed;
    }
    const char* entryName = unregister ? "DllUnregisterServer" : "DllRegisterServer";
    auto entry = reinterpret_cast<SelfRegEntryPoint>(module->symbol(entryName));
    if (entry == nullptr) {
        if (!silent)
            std::fprintf(stderr, "qlxkv-regsvr: %s has no entry point %s\n", library, entryName);
        module.reset();
        return kNoEntryPoint;
    }
    const SelfRegResult result = entry();
    module.reset();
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
