// Safe printf-style formatting: one conversion at a time, each checked against the kind of
// the argument it consumes.
#include "engine/util/MessageFormat.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

struct Conversion {
    std::string flagsWidthPrecision; // between '%' and the length modifier
    char type = 0;                   // d i u o x X c s p, or 0 when malformed
    std::size_t length = 0;          // characters of fmt taken, '%' included
};

// Reads a run of digits at fmt[i], clamped so that no width or precision in an edited
// text can make one conversion longer than the whole formatted text may be.
std::string clampedNumber(const char* fmt, std::size_t& i)
{
    unsigned long value = 0;
    const std::size_t start = i;
    while (fmt[i] >= '0' && fmt[i] <= '9') {
        value = std::min<unsigned long>(value * 10 + static_cast<unsigned long>(fmt[i] - '0'), kFormatLimit);
        ++i;
    }
    return i == start ? std::string() : std::to_string(value);
}

// Parses the conversion that starts at fmt[0] == '%'.
Conversion parseConversion(const char* fmt)
{
    Conversion c;
    std::size_t i = 1;
    while (fmt[i] != '\0' && std::strchr("-+ #0", fmt[i]) != nullptr)
        c.flagsWidthPrecision += fmt[i++];
    c.flagsWidthPrecision += clampedNumber(fmt, i);
    if (fmt[i] == '.') {
        ++i;
        c.flagsWidthPrecision += '.' + clampedNumber(fmt, i);
    }
    while (fmt[i] != '\0' && std::strchr("hlLqjzt", fmt[i]) != nullptr)
        ++i;
    if (fmt[i] != '\0' && std::strchr("diuoxXcsp", fmt[i]) != nullptr) {
        c.type = fmt[i];
        ++i;
    }
    c.length = i;
    return c;
}

char kindOf(char type)
{
    return type == 's' ? 's' : 'i';
}

// Formats one value with a conversion rebuilt for its C type. The format is built here from
// a checked conversion, never taken from the text as it stands.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
template <class T>
void appendPrintf(std::string& out, const std::string& rebuilt, T value)
{
    const int n = std::snprintf(nullptr, 0, rebuilt.c_str(), value);
    if (n <= 0)
        return;
    // A width in an edited text must not make us allocate without bound.
    const std::size_t size = std::min(static_cast<std::size_t>(n), kFormatLimit);
    std::string piece(size + 1, '\0');
    std::snprintf(piece.data(), piece.size(), rebuilt.c_str(), value);
    piece.resize(size);
    out += piece;
}

#pragma GCC diagnostic pop

void appendOne(std::string& out, const Conversion& c, const LogArg& arg)
{
    const std::string rebuilt = "%" + c.flagsWidthPrecision;
    switch (c.type) {
    case 'd':
    case 'i':
        appendPrintf(out, rebuilt + "lld",
                     arg.kind == LogArg::Kind::Signed ? arg.s : static_cast<long long>(arg.u));
        break;
    case 'u':
    case 'o':
    case 'x':
    case 'X':
        appendPrintf(out, rebuilt + "ll" + c.type,
                     arg.kind == LogArg::Kind::Unsigned ? arg.u : static_cast<unsigned long long>(arg.s));
        break;
    case 'c':
        appendPrintf(out, rebuilt + "c",
                     arg.kind == LogArg::Kind::Signed ? static_cast<int>(arg.s) : static_cast<int>(arg.u));
        break;
    case 's':
        if (c.flagsWidthPrecision.empty())
            out += arg.t;
        else
            appendPrintf(out, rebuilt + "s", arg.t);
        break;
    default:
        out += "(?)";
        break;
    }
}

} // namespace

std::string formatMessage(const char* fmt, const LogArg* args, std::size_t count)
{
    std::string out;
    if (fmt == nullptr)
        return out;
    std::size_t next = 0;
    for (const char* p = fmt; *p != '\0' && out.size() < kFormatLimit;) {
        if (*p != '%') {
            out += *p++;
            continue;
        }
        if (p[1] == '%') {
            out += '%';
            p += 2;
            continue;
        }
        const Conversion c = parseConversion(p);
        if (c.type == 0) {
            // Not a conversion we know: keep the text as written.
            out.append(p, c.length);
            p += c.length;
            continue;
        }
        p += c.length;
        if (c.type == 'p' || next >= count) {
            out += "(?)";
            ++next;
            continue;
        }
        const LogArg& arg = args[next++];
        const bool argIsText = arg.kind == LogArg::Kind::Text;
        if (argIsText != (kindOf(c.type) == 's')) {
            out += "(?)";
            continue;
        }
        appendOne(out, c, arg);
    }
    if (out.size() > kFormatLimit)
        out.resize(kFormatLimit);
    return out;
}

std::string formatMessage(const char* fmt, std::initializer_list<LogArg> args)
{
    return formatMessage(fmt, args.begin(), args.size());
}

std::string conversionKinds(const char* fmt)
{
    std::string kinds;
    if (fmt == nullptr)
        return kinds;
    for (const char* p = fmt; *p != '\0';) {
        if (*p != '%') {
            ++p;
            continue;
        }
        if (p[1] == '%') {
            p += 2;
            continue;
        }
        const Conversion c = parseConversion(p);
        p += c.length;
        kinds += c.type == 0 ? '?' : (c.type == 'p' ? '?' : kindOf(c.type));
    }
    return kinds;
}
