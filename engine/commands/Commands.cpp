// CCommands::invokeCmd, the dispatch step both command sets share: the range and parameter
// checks and the refusal of a command whose working buffer cannot be had. The handler and
// the log are the link's (dispatch and logUtility).
#include "engine/commands/Commands.h"

#include <new>

#include "engine/Result.h"
#include "engine/util/MessageFormat.h"
#include "engine/util/Messages.h"
#include "engine/util/ScanUtility.h"

std::uint16_t CCommands::invokeCmd(COMMANDS command, CParamObj* param)
{
    if (command > REQUEST_CLASS_MODEL)
        return Result::Success;
    if (param == nullptr) {
        if (CScanUtility* utility = logUtility(); utility != nullptr)
            utility->writeAppLog(0, SEV_ERROR,
                                 formatText("Command %d was given no parameter block.\n", static_cast<int>(command)),
                                 LOG_FILE_ONLY);
        return Result::OutOfMemory;
    }
    try {
        return dispatch(command, param);
    } catch (const std::bad_alloc&) {
        // A working buffer could not be had; each link says in its dispatch what that
        // leaves on its port.
        if (CScanUtility* utility = logUtility(); utility != nullptr)
            utility->writeAppLog(0, SEV_ERROR, msg::OutOfMemory, LOG_FILE_ONLY);
        return Result::OutOfMemory;
    }
}
