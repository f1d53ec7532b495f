// The per-user folder that stands in for the machine-wide state of the system the tool
// was designed on: the registry store, the event log file and the COM port links.
//
// QLXKV_PREFIX names it; without it the folder is ~/.qlxkv. Tests give every run its own.
#pragma once
#include <string>

namespace platform {

// The prefix folder, without a trailing slash. Never empty.
std::string prefixDir();

// A path inside the prefix folder ("eventlog/Application.jsonl" and the like).
std::string prefixPath(const std::string& relative);

// Creates dir and its missing parents (mode 0755). True when it exists afterwards.
bool makeDirs(const std::string& dir);

} // namespace platform
