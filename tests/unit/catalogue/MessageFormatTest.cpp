// formatMessage fills catalogue texts, which a person can edit: conversions must format as
// printf would when text and arguments agree, and must never read what they were not given
// when they do not.
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <string>
#include <vector>

#include "engine/util/MessageFormat.h"

namespace {

struct FormatCase {
    const char* fmt;
    std::vector<LogArg> args;
    const char* expected;
};

std::string fill(const FormatCase& c)
{
    return formatMessage(c.fmt, c.args.data(), c.args.size());
}

TEST(FormatMessage, ConversionsFormatAsPrintfWould)
{
    const std::vector<FormatCase> cases = {
        {"%d", {42}, "42"},
        {"%5d|", {42}, "   42|"},
        {"%-5d|", {42}, "42   |"},
        {"%05d", {-42}, "-0042"},
        {"%+d", {7}, "+7"},
        {"%i", {-1}, "-1"},
        {"%.4X", {0x1a2bu}, "1A2B"},
        {"%.2X%.2X", {0x0Au, 0xBu}, "0A0B"},
        {"%.8X", {0xDEADBEEFu}, "DEADBEEF"},
        {"%x", {255}, "ff"},
        {"%#x", {255u}, "0xff"},
        {"%o", {8u}, "10"},
        {"%u", {4294967295u}, "4294967295"},
        {"%ld", {1234567890123L}, "1234567890123"},
        {"%lu", {18446744073709551615UL}, "18446744073709551615"},
        {"%lld", {LLONG_MIN}, "-9223372036854775808"},
        {"%hd", {5}, "5"},
        {"%c%c", {'0', 'F'}, "0F"},
        {"%s", {"text"}, "text"},
        {"[%6s]", {"ab"}, "[    ab]"},
        {"[%-6s]", {"ab"}, "[ab    ]"},
        {"%.3s", {"abcdef"}, "abc"},
        {"COM%d at %u baud, %s", {3, 9600u, "NONE"}, "COM3 at 9600 baud, NONE"},
        {"100%%", {}, "100%"},
        {"%%d %d", {7}, "%d 7"},
        {"no conversion", {1, "unused"}, "no conversion"},
    };
    for (const FormatCase& c : cases)
        EXPECT_EQ(fill(c), c.expected) << "format \"" << c.fmt << '"';
}

// A conversion without an argument, or of the other kind, prints "(?)" and uses up its
// argument, so the conversions after it still meet the arguments meant for them.
TEST(FormatMessage, MissingOrMismatchedArgumentsPrintAQuestionMark)
{
    const std::vector<FormatCase> cases = {
        {"%d", {}, "(?)"},
        {"%s", {}, "(?)"},
        {"%d and %d", {1}, "1 and (?)"},
        {"%s%s%s%s", {"x"}, "x(?)(?)(?)"},
        {"%s", {5}, "(?)"},
        {"%d", {"text"}, "(?)"},
        {"%.4X", {"1234"}, "(?)"},
        {"%c", {"F"}, "(?)"},
        {"%s then %d", {5, 6}, "(?) then 6"},
        {"%d then %s", {"a", "b"}, "(?) then b"},
        // Numbers of either signedness serve any number conversion.
        {"%d %u", {4294967295u, -1}, "4294967295 18446744073709551615"},
    };
    for (const FormatCase& c : cases)
        EXPECT_EQ(fill(c), c.expected) << "format \"" << c.fmt << '"';
}

// Conversions that would read or write memory through an argument, and pieces that are no
// conversion at all, never touch an argument.
TEST(FormatMessage, UnsafeOrUnknownConversionsTakeNoArgument)
{
    const std::vector<FormatCase> cases = {
        {"%p", {"x"}, "(?)"},
        {"%n|%d", {5}, "%n|5"},
        {"%*d|%d", {5, 6}, "%*d|5"},
        {"%q", {}, "%q"},
        {"trailing %", {}, "trailing %"},
        {"%", {1}, "%"},
        {"%-", {1}, "%-"},
        {"%5.", {1}, "%5."},
    };
    for (const FormatCase& c : cases)
        EXPECT_EQ(fill(c), c.expected) << "format \"" << c.fmt << '"';
}

TEST(FormatMessage, NullFormatAndNullTextGiveEmptyText)
{
    EXPECT_EQ(formatMessage(nullptr, {1, "x"}), "");
    const char* noText = nullptr;
    EXPECT_EQ(formatMessage("[%s]", {noText}), "[]");
}

// An edited text must not make the tool allocate without bound or run past the limit.
TEST(FormatMessage, OutputIsCappedAtTheFormatLimit)
{
    const std::vector<FormatCase> cases = {
        {"%5000d", {1}, nullptr},
        {"%-5000d|", {1}, nullptr},
        {"%5000s", {"x"}, nullptr},
        {"%5000d%5000d", {1, 2}, nullptr},
        {"%99999999999999999999d", {1}, nullptr},
    };
    for (const FormatCase& c : cases) {
        const std::string out = fill(c);
        EXPECT_LE(out.size(), kFormatLimit) << "format \"" << c.fmt << '"';
    }
    // The width is clamped to the limit, so the value itself still shows.
    EXPECT_EQ(fill({"%5000d", {1}, nullptr}), std::string(kFormatLimit - 1, ' ') + "1");
    EXPECT_EQ(fill({"%.5000s", {"short"}, nullptr}), "short");

    const std::string longFormat(kFormatLimit + 500, 'a');
    EXPECT_EQ(formatMessage(longFormat.c_str(), {}), std::string(kFormatLimit, 'a'));
    const std::string longText(kFormatLimit * 2, 'b');
    EXPECT_EQ(formatMessage("x%s", {longText.c_str()}).size(), kFormatLimit);
}

// A width or precision far past the limit is cut to it, not padded out in full and then
// thrown away: every log line with such a text would otherwise stall the run.
TEST(FormatMessage, HugeWidthOrPrecisionIsCutWithoutDelay)
{
    const std::vector<FormatCase> cases = {
        {"%999999999d", {1}, nullptr},
        {"%.999999999d", {1}, nullptr},
        {"%999999999s", {"x"}, nullptr},
    };
    for (const FormatCase& c : cases) {
        const auto start = std::chrono::steady_clock::now();
        const std::string out = fill(c);
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_LE(out.size(), kFormatLimit) << "format \"" << c.fmt << '"';
        EXPECT_LT(took, std::chrono::milliseconds(500)) << "format \"" << c.fmt << '"';
    }
}

TEST(ConversionKinds, OneLetterPerConversion)
{
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"no conversion", ""},
        {"%d %s %%", "is"},
        {"%.4X%c %lu", "iii"},
        {"%-10s|%5.2s", "ss"},
        {"100%% done", ""},
        {"%p", "?"},
        {"%n", "?"},
        {"trailing %", "?"},
    };
    for (const auto& [fmt, kinds] : cases)
        EXPECT_EQ(conversionKinds(fmt), kinds) << "format \"" << fmt << '"';
    EXPECT_EQ(conversionKinds(nullptr), "");
}

} // namespace
