// Error text facility: the operating system's own words for a system error code, as the
// command sets show them when a system call on a port fails.
#pragma once
#include <cstdint>
#include <string>

namespace platform {

// The text of error number code (an errno value) on one line: never empty, no line
// breaks. An unknown number gives the C library's "Unknown error N" text.
std::string errorText(std::uint32_t code);

} // namespace platform
