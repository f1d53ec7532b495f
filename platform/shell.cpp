// Command interpreter facility on system(3).
#include "platform/shell.h"

#include <cstdlib>
#include <sys/wait.h>

namespace platform {

int runShellCommand(const std::string& commandLine)
{
    const int status = std::system(commandLine.c_str());
    if (status == -1 || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

} // namespace platform
