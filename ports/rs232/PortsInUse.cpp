/*
 * Passes on the platform serial module's record of ports another program holds.
 */
#include "ports/rs232/PortsInUse.h"

#include "platform/serial.h"

namespace rs232 {

std::vector<int> comPortsFoundInUse()
{
    return platform::comPortsFoundInUse();
}

} // namespace rs232
