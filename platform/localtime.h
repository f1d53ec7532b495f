// Local time facility: the calendar time of the machine and the two date and time forms the
// log writes, in English whatever the locale of the machine (the log is read by the maker's
// support staff, and its file name must not change with the technician's language).
#pragma once
#include <ctime>
#include <string>

namespace platform {

// The local broken-down time of `when`.
std::tm localTime(std::time_t when);

// The current calendar time and its local broken-down time.
std::time_t now();

// "7-Nov-2008": day of the month without leading zero, English month abbreviation,
// four-digit year. A field out of range is shown as "?" rather than read past a table.
std::string formatDayMonthYear(const std::tm& t);

// "09:23:10": 24-hour time with leading zeros.
std::string formatTimeOfDay(const std::tm& t);

} // namespace platform
