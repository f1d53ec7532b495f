// The text viewer command from QLXKV_TEXT_VIEWER or the desktop's opener.
#include "platform/textviewer.h"

#include <cstdlib>

namespace platform {

std::vector<std::string> textViewerCommand(const std::string& fileName)
{
    std::vector<std::string> command;
    if (const char* viewer = std::getenv("QLXKV_TEXT_VIEWER"); viewer != nullptr) {
        std::string word;
        // The loop also visits the closing NUL, which flushes the last word, and leading, trailing
        // or repeated blanks add no empty words: " less  -R" gives {"less", "-R"}.
        for (const char* p = viewer;; ++p) {
            if (*p == '\0' || *p == ' ' || *p == '\t') {
                if (!word.empty())
                    command.push_back(word);
                word.clear();
                if (*p == '\0')
                    break;
            } else {
                word += *p;
            }
        }
    }
    // An unset variable, or one holding only blanks, falls back to xdg-open.
    if (command.empty())
        command.push_back("xdg-open");
    command.push_back(fileName);
    return command;
}

} // namespace platform
