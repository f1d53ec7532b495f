// QLXKVFlash: the console face of the engine. It hands its command line to one run
// object and returns the run's result code as the exit status (a POSIX exit status keeps
// the low 8 bits; the full code is always in the failure report).
#include <cstdio>
#include <exception>
#include <new>

#include "engine/run/Scanner.h"

namespace {

// The run reports its own failures; only what escapes its report ends up here.
constexpr int kExitOutOfMemory = 49;

} // namespace

int main(int argc, char* argv[])
{
    try {
        CScanner scanner;
        const unsigned result = scanner.flash(argc, argv);
        return static_cast<int>(result);
    } catch (const std::bad_alloc&) {
        std::fputs("Error code = 49.\nError description = Out of memory.\n", stderr);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "Error code = 49.\nError description = %s.\n", error.what());
    }
    return kExitOutOfMemory;
}
