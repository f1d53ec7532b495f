// The application log file that View Log opens: the one the console program writes for
// the INI's MISC settings on the given day.
//
// Folder: MISC logpath when set and not empty, else the working directory. Name: MISC
// logfilename when it is a name the console program accepts (not empty, not beginning
// with '.', letters, digits and '.' only), with ".log" added when it has no '.' of its own;
// otherwise "QLX-" and the day as "7-Nov-2008" (English month, day without leading zero)
// and ".log".
#pragma once

#include <QDate>
#include <QString>
#include <optional>

namespace gui {

// The log file's path; nothing when the INI file cannot be read.
std::optional<QString> logFileToView(const char* iniFile, const QDate& today);

// "QLX-7-Nov-2008.log" for that day.
QString defaultLogFileName(const QDate& day);

} // namespace gui
