// The date and time forms of the log: English whatever the machine's locale.
#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "platform/localtime.h"

namespace {

// Converts calendar numbers to `tm`'s bases: years count from 1900 and months from 0. Every other
// field stays zero.
std::tm makeTm(int year, int month, int day, int hour, int minute, int second)
{
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return t;
}

TEST(LocalTime, DateAndTimeFormsIgnoreTheLocale)
{
    struct Case {
        std::tm time;
        const char* date;
        const char* clock;
    };
    const Case cases[] = {
        {makeTm(2008, 11, 7, 9, 23, 10), "7-Nov-2008", "09:23:10"},
        {makeTm(2010, 1, 1, 0, 0, 0), "1-Jan-2010", "00:00:00"},
        {makeTm(1999, 12, 31, 23, 59, 59), "31-Dec-1999", "23:59:59"},
        {makeTm(2024, 5, 15, 12, 5, 7), "15-May-2024", "12:05:07"},
    };
    // Whichever of these the machine has; C is always there.
    const char* locales[] = {"de_DE.UTF-8", "fr_FR.UTF-8", "ja_JP.UTF-8", "C"};
    // The result is copied because the string `setlocale` returns may be overwritten by the next
    // call.
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    int tried = 0;
    for (const char* locale : locales) {
        // Locales the machine lacks are skipped. `tried` proves at least one was tested.
        if (std::setlocale(LC_ALL, locale) == nullptr)
            continue;
        ++tried;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(locale) + " " + c.date);
            // The day has no leading zero, while the clock pads every field to two digits, as in
            // "09:23:10".
            EXPECT_EQ(platform::formatDayMonthYear(c.time), c.date);
            EXPECT_EQ(platform::formatTimeOfDay(c.time), c.clock);
        }
    }
    // The original locale is restored before the last check, so later tests run under it.
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_GE(tried, 1);
}

TEST(LocalTime, MonthOutOfRangeIsNotLookedUp)
{
    std::tm t = makeTm(2008, 11, 7, 9, 23, 10);
    // 12 is one past December and -1 is one before January. Both print "?", so the month is
    // checked at both ends.
    t.tm_mon = 12;
    EXPECT_EQ(platform::formatDayMonthYear(t), "7-?-2008");
    t.tm_mon = -1;
    EXPECT_EQ(platform::formatDayMonthYear(t), "7-?-2008");
}

} // namespace
