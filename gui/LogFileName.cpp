// The log file name of a day from the INI's MISC section.
#include "gui/LogFileName.h"

#include "platform/inputfile.h"
#include "platform/privateprofile.h"

namespace gui {

namespace {

constexpr char kNotFound[] = "NOT FOUND";

// A missing key yields an empty string, and so does a stored value that reads "NOT FOUND".
QString miscValue(const char* iniFile, const char* key)
{
    char buffer[260] = {};
    platform::GetPrivateProfileString("MISC", key, kNotFound, buffer, sizeof buffer, iniFile);
    const QString value = QString::fromUtf8(buffer);
    return value == QLatin1String(kNotFound) ? QString() : value;
}

bool acceptedLogName(const QString& name)
{
    if (name.isEmpty() || name.startsWith(QLatin1Char('.')))
        return false;
    for (QChar c : name) {
        // Only ASCII letters and digits count. Any other character, a blank or a '/' included,
        // rejects the name.
        const bool letterOrDigit = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
        if (!letterOrDigit && c != u'.')
            return false;
    }
    return true;
}

} // namespace

QString defaultLogFileName(const QDate& day)
{
    // The month names are fixed English abbreviations and do not follow the locale.
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // For 7 November 2008 this gives "QLX-7-Nov-2008.log". The day has no padding, and the year is
    // zero-padded to four digits.
    return QStringLiteral("QLX-%1-%2-%3.log")
        .arg(day.day())
        .arg(QLatin1String(kMonths[day.month() - 1]))
        .arg(day.year(), 4, 10, QLatin1Char('0'));
}

std::optional<QString> logFileToView(const char* iniFile, const QDate& today)
{
    if (platform::openForReadingError(iniFile) != 0)
        return std::nullopt;

    const QString folder = miscValue(iniFile, "logpath");
    QString name = miscValue(iniFile, "logfilename");
    // A rejected name falls back to the day's default, while an accepted name such as "run"
    // becomes "run.log".
    if (!acceptedLogName(name))
        name = defaultLogFileName(today);
    else if (!name.contains(QLatin1Char('.')))
        name += QStringLiteral(".log");
    // Without a logpath the bare name stands, relative to the working directory.
    if (folder.isEmpty())
        return name;
    // A '/' is added only when the folder lacks one, so "logs" and "logs/" both give
    // "logs/run.log".
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

} // namespace gui
