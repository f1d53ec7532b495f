// Command interpreter facility: runs one command line through the system's shell, as the
// serial command set does to start the external device-refresh tool.
#pragma once

#include <string>

namespace platform {

// Runs commandLine with /bin/sh -c and waits for it. Returns the command's exit status,
// or -1 when the shell could not be started or the command ended by a signal.
int runShellCommand(const std::string& commandLine);

} // namespace platform
