// What both command sets share: CCommands::invokeCmd, the dispatch step (the range and
// parameter checks and the refusal of a command whose working buffer cannot be had; the
// handler is the link's dispatch), and the logging both write through the scan utility.
#include "engine/commands/Commands.h"

#include <new>

#include "engine/Result.h"
#include "engine/util/MessageFormat.h"
#include "engine/util/ScanUtility.h"

std::uint16_t CCommands::invokeCmd(COMMANDS command, CParamObj* param)
{
    if (command > REQUEST_CLASS_MODEL)
        return Result::Success;
    if (param == nullptr) {
        log(0, SEV_ERROR, formatText("Command %d was given no parameter block.\n", static_cast<int>(command)),
            LOG_FILE_ONLY);
        return Result::OutOfMemory;
    }
    try {
        return dispatch(command, param);
    } catch (const std::bad_alloc&) {
        // A working buffer could not be had; each link says in its dispatch what that
        // leaves on its port.
        log(0, SEV_ERROR, msg::OutOfMemory, LOG_FILE_ONLY);
        return Result::OutOfMemory;
    }
}

// ---- Logging -------------------------------------------------------------------------------

void CCommands::log(std::uint16_t level, const char* severity, const BoundMsg& message, LOGTARGET target)
{
    if (utility_ != nullptr)
        utility_->writeAppLog(level, severity, message, target);
}

void CCommands::log(std::uint16_t level, const char* severity, const std::string& text, LOGTARGET target)
{
    if (utility_ != nullptr)
        utility_->writeAppLog(level, severity, text, target);
}

// The byte traces are formatted only when they will be written: at TRACELEVEL 0 the
// formatting of every request and reply was most of the tool's work in a transfer.
bool CCommands::traced(std::uint16_t level) const
{
    return utility_ != nullptr && utility_->logsLevel(level);
}

void CCommands::logSame(std::uint16_t level, const std::string& text)
{
    if (utility_ != nullptr && !text.empty())
        utility_->writeAppSameLog(level, text);
}

void CCommands::consoleBreak()
{
    // Progress dots may be on the console line; the refusal must start a line of its own.
    if (verbose_ && utility_ != nullptr)
        utility_->writeEventLog("\n");
}

std::uint16_t CCommands::refuseSmallBuffer(const char* what, std::size_t have, std::size_t need)
{
    log(0, SEV_ERROR,
        formatText("The %s buffer holds %u bytes; the command needs %u.\n", what, static_cast<unsigned>(have),
                   static_cast<unsigned>(need)),
        LOG_FILE_ONLY);
    return Result::OutOfMemory;
}

void CCommands::logSendError()
{
    logOsError("Send Message");
}

void CCommands::logReplyError()
{
    logOsError("Get Reply");
}

void CCommands::logOsError(const char* failedCall)
{
    if (osError_ == 0 || utility_ == nullptr)
        return;
    if (utility_->getErrorCodeDescription(static_cast<std::uint32_t>(osError_), errorDescription_) == 0)
        return;
    log(0, SEV_ERROR, formatText("%s Error - %s\n", failedCall, errorDescription_.c_str()), LOG_FILE_ONLY);
}
