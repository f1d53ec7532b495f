// Text viewer facility: the program that shows a text file to the user, as a process the
// caller can start and wait for.
//
// QLXKV_TEXT_VIEWER names the viewer: a command line of words separated by blanks (no
// quoting), to which the file name is added as the last argument. Without it the desktop's
// own opener, xdg-open, is used; that one may hand the file to a viewer that is already
// running and end at once, so a wait on it can end before the user closes the window.
#pragma once

#include <string>
#include <vector>

namespace platform {

// The command, program first and the file name last, that shows fileName.
std::vector<std::string> textViewerCommand(const std::string& fileName);

} // namespace platform
