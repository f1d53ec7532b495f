// QLXKVFlash: the console face of the engine. It hands its command line to one run
// object and returns the run's result code as the exit status (a POSIX exit status keeps
// the low 8 bits; the full code is always in the failure report).
#include "engine/run/Scanner.h"

int main(int argc, char* argv[])
{
    CScanner scanner;
    const unsigned result = scanner.flash(argc, argv);
    return static_cast<int>(result);
}
