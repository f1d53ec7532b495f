// Local time from localtime_r; the formats are spelled out by hand because strftime's %b
// follows LC_TIME.
#include "platform/localtime.h"

#include <array>
#include <cstdio>

namespace platform {

std::tm localTime(std::time_t when)
{
    std::tm t{};
    if (localtime_r(&when, &t) == nullptr)
        t = std::tm{};
    return t;
}

std::time_t now()
{
    return std::time(nullptr);
}

std::string formatDayMonthYear(const std::tm& t)
{
    static constexpr std::array<const char*, 12> kMonths = {
        "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const char* month = (t.tm_mon >= 0 && t.tm_mon < 12) ? kMonths[static_cast<std::size_t>(t.tm_mon)] : "?";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%d-%s-%d", t.tm_mday, month, t.tm_year + 1900);
    return buf;
}

std::string formatTimeOfDay(const std::tm& t)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", t.tm_hour, t.tm_min, t.tm_sec);
    return buf;
}

} // namespace platform
