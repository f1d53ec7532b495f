// The COM ports that this library's port handlers found held by another program. The record
// is kept by the platform's serial module linked into this library, the copy that opens the
// ports; the engine reads it here, as its own copy of the platform never opens a port.
#pragma once

#include <vector>

namespace rs232 {

// COM numbers whose open failed in this process because another program holds the port,
// in the order first met.
std::vector<int> comPortsFoundInUse();

} // namespace rs232
