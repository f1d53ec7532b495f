// The device refresh through the system's command interpreter.
#include "engine/commands/DeviceRefresh.h"

#include <string>

#include "engine/util/MessageFormat.h"
#include "engine/util/ScanUtility.h"
#include "maker/MakerIds.h"
#include "platform/shell.h"

// Builds the refresh command from the maker's vendor id and runs it through the platform shell
// before looking at utility, so the refresh is attempted even when there is no log. Only the
// report is skipped then. A nonzero exit status adds a level-0 warning, and the line is then ended
// on the log.
void refreshMakerDevices(CScanUtility* utility)
{
    const std::string command = formatText(maker::kDeviceRefreshCommand, static_cast<unsigned>(maker::kUsbVendorId));
    const int status = platform::runShellCommand(command);
    if (utility == nullptr)
        return;
    utility->writeAppLog(1, SEV_INFORMATION,
                         formatText("Device refresh \"%s\" ended with %d.\n", command.c_str(), status), LOG_FILE_ONLY);
    if (status != 0) {
        utility->writeAppLog(0, SEV_WARNING, msg::DeviceRefreshFailed(command.c_str(), status), LOG_FILE_ONLY);
        utility->writeAppSameLog(0, "\n");
    }
}
