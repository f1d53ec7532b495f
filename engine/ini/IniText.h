// Character rules shared by the INI reader's line walker and its key handlers. The INI is
// 8-bit text read byte by byte; these tests are the C locale's, written out so that a byte
// above 127 is never handed to a <cctype> function as a negative char.
#pragma once

#include <string>
#include <string_view>

namespace ini {

// Values other than Y/N flags, file names and the log path and name land in buffers of 50
// bytes in the file's original layout. A longer value is refused with its section's error
// rather than cut: a number or a text silently shortened would send the run off with a
// setting the technician never wrote.
inline constexpr std::size_t kMaxValueLength = 49;

// The reader's white space: blank, tab, line feed, carriage return, vertical tab, form feed.
constexpr bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

constexpr bool isDigit(char c) { return c >= '0' && c <= '9'; }

constexpr bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

constexpr bool isHexDigit(char c)
{
    return isDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

constexpr char toUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

inline std::string toUpper(std::string_view text)
{
    std::string upper(text);
    for (char& c : upper)
        c = toUpper(c);
    return upper;
}

// The text without its leading and trailing white space (a view into the same text).
constexpr std::string_view trim(std::string_view text)
{
    while (!text.empty() && isSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

} // namespace ini
