// The engine's build date and time come from the compiler when this file is built.
#include "engine/util/BuildInfo.h"

namespace buildinfo {

const char* buildDate()
{
    return __DATE__;
}

const char* buildTime()
{
    return __TIME__;
}

} // namespace buildinfo
