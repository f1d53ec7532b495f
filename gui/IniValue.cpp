// One INI value through the private-profile functions, split at its first comma.
#include "gui/IniValue.h"

#include "gui/DialogTexts.h"
#include "gui/UserQuestions.h"
#include "platform/inputfile.h"
#include "platform/privateprofile.h"

namespace gui {

namespace {

// This default marks a key that is missing. A value that literally reads "NOT FOUND" is treated
// the same way.
constexpr char kNotFound[] = "NOT FOUND";
constexpr unsigned kValueBufferSize = 100;

} // namespace

bool iniFileReadable(const char* iniFile, UserQuestions& questions)
{
    // Any nonzero result from the open check counts as an unreadable file.
    if (platform::openForReadingError(iniFile) != 0) {
        questions.tell(QString::fromLatin1(kIniMissing));
        return false;
    }
    return true;
}

std::optional<IniValue> readIniValue(const char* iniFile, const QString& section, const QString& key,
                                     UserQuestions& questions, Quiet quiet)
{
    if (!iniFileReadable(iniFile, questions))
        return std::nullopt;
    // With 100 bytes and the terminating zero, at most 99 bytes of the value arrive.
    char buffer[kValueBufferSize] = {};
    // Section and key names are passed as UTF-8, and the value is decoded as UTF-8.
    const QByteArray sectionName = section.toUtf8();
    const QByteArray keyName = key.toUtf8();
    platform::GetPrivateProfileString(sectionName.constData(), keyName.constData(), kNotFound, buffer,
                                      kValueBufferSize, iniFile);
    const QString text = QString::fromUtf8(buffer);
    // An empty value is treated like a missing key.
    if (text.isEmpty() || text == QLatin1String(kNotFound)) {
        if (quiet == Quiet::No)
            questions.tell(QString::fromLatin1(kErrorReadingValue));
        return std::nullopt;
    }
    IniValue value;
    value.text = text;
    // Only the first comma splits. "a,b,c" gives before "a" and after "b,c", while "a," gives an
    // empty after with hasSeparator still true.
    const auto comma = text.indexOf(QLatin1Char(','));
    value.hasSeparator = comma >= 0;
    value.before = value.hasSeparator ? text.left(comma) : text;
    value.after = value.hasSeparator ? text.mid(comma + 1) : QString();
    return value;
}

} // namespace gui
