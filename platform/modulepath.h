// Loaded-module facility: which file on disk holds a piece of code, as the platform's
// "module file name" of a library tells it. Installed programs find their data beside
// their libraries this way, wherever the tree was unpacked.
#pragma once
#include <string>

namespace platform {

// The folder (absolute, symlinks resolved, no trailing slash) of the executable or shared
// library that holds the code at `address`; empty when the loader cannot tell.
std::string moduleDirOf(const void* address);

// The file (absolute, symlinks resolved) of the executable or shared library that holds the
// code at `address`; the loader's own name for it when that cannot be resolved; empty when
// the loader cannot tell.
std::string moduleFileOf(const void* address);

} // namespace platform
