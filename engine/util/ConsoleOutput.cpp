// CScanUtility: console output. Every text for the console ends up in writeEventLog(text),
// which prints it and, when the desktop front end started the run, appends it to
// "dummy.txt" in the working directory, the file the front end tails to show the run.
#include "engine/util/ScanUtility.h"

#include <cstring>

#include "engine/config/ConfigParam.h"
#include "platform/fileio.h"

namespace {

constexpr const char* kSideFile = "dummy.txt";

void print(const char* text, std::size_t length)
{
    std::fwrite(text, 1, length, stdout);
    // Progress marks come without a line feed and must show as they happen.
    std::fflush(stdout);
}

} // namespace

void CScanUtility::writeEventLog(const std::string& text)
{
    print(text.data(), text.size());
    if (config_ == nullptr || !config_->getGUIOption())
        return;
    // Opened and closed for every piece, so the front end sees each one as soon as it is
    // written. New files get read and write for everyone, less the user's umask.
    // Never through a symbolic link, never into a pipe or a device: a side file that is
    // not a plain file is not written.
    std::FILE* side = platform::openForAppend(kSideFile);
    if (side == nullptr) {
        const char* notice = "file not created";
        print(notice, std::strlen(notice));
        return;
    }
    std::fwrite(text.data(), 1, text.size(), side);
    std::fclose(side);
}

void CScanUtility::writeEventLog(const char* text)
{
    writeEventLog(std::string(text != nullptr ? text : ""));
}

void CScanUtility::writeEventLog(const BoundMsg& message)
{
    writeEventLog(messageText(message));
}

void CScanUtility::writeScreenLog(const BoundMsg& message)
{
    // A message that takes arguments brings its own line ending, if it wants one.
    std::string text = messageText(message);
    if (message.count == 0)
        text += '\n';
    writeEventLog(text);
}

void CScanUtility::writeScreenLog(const char* text)
{
    writeEventLog(std::string(text != nullptr ? text : "") + "\n");
}

void CScanUtility::writeScreenLog(const char* text1, const char* text2)
{
    writeEventLog(std::string(text1 != nullptr ? text1 : "") + (text2 != nullptr ? text2 : "") + "\n");
}
