// Reading one value of the INI file for a page, with the notices the technician gets when
// the file or the value is missing.
#pragma once

#include <QString>
#include <optional>

namespace gui {

class UserQuestions;

struct IniValue {
    QString text;   // the whole value
    QString before; // the part before the first ',' (the whole value when there is none)
    QString after;  // the part after it (empty when there is none)
    bool hasSeparator = false;
};

enum class Quiet { No, Yes };

// The value of key in section of iniFile. Without a readable file: the notice "QlxFlash.ini
// file does not exist" and nothing. A missing or empty value: nothing, with the notice
// "Error reading value" unless quiet. Values longer than 99 characters are cut there.
std::optional<IniValue> readIniValue(const char* iniFile, const QString& section, const QString& key,
                                     UserQuestions& questions, Quiet quiet = Quiet::No);

// True when the INI file can be opened for reading; else shows "QlxFlash.ini file does
// not exist".
bool iniFileReadable(const char* iniFile, UserQuestions& questions);

} // namespace gui
