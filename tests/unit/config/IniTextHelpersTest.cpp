// The reader's text helpers, which other parts of the engine call too.
#include <gtest/gtest.h>

#include <string>

#include "engine/util/ScanUtility.h"

namespace {

// Each character that the C locale counts as white space is removed from both ends only; an
// all-blank or empty source gives an empty string.
TEST(TrimSpaces, RemovesEveryKindOfWhiteSpaceAtBothEndsOnly)
{
    const struct {
        const char* source;
        const char* trimmed;
    } cases[] = {
        {"  BAUD = 9600 \t", "BAUD = 9600"},
        {"\r\n\v\fvalue\f\v\n\r", "value"},
        {" \t \r\n", ""},
        {"", ""},
        {"a", "a"},
        {"inner  blanks stay", "inner  blanks stay"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CScanUtility::trimSpaces(c.source), c.trimmed) << '"' << c.source << '"';
}

// The empty string counts as all digits and a null pointer does not. A sign, a blank, a hex prefix
// or a non-ASCII byte makes the text fail.
TEST(IsAllDigit, DecimalDigitsOnly)
{
    const struct {
        const char* text;
        bool digits;
    } cases[] = {
        {"0123456789", true}, {"", true},     {"12a", false}, {"-1", false},
        {" 1", false},        {"1 ", false},  {"0x1", false}, {"\xB9", false}, // superscript one in Latin-1
    };
    for (const auto& c : cases)
        EXPECT_EQ(CScanUtility::isAllDigit(c.text), c.digits) << '"' << c.text << '"';
    EXPECT_FALSE(CScanUtility::isAllDigit(nullptr));
}

// The result is 1 or 0. Letters, digits and dots pass, and a trailing dot is allowed. A leading
// dot, an empty or null text, underscore, hyphen, blank, colon, slash and non-ASCII bytes give 0.
TEST(FilenameValidation, LettersDigitsAndDotsNotLeadingDot)
{
    const struct {
        const char* text;
        int valid;
    } cases[] = {
        {"run.txt", 1}, {"Run2", 1},   {"a.b.c", 1},  {"run.", 1},   {"", 0},         {".log", 0},
        {"my_log", 0},  {"my-log", 0}, {"my log", 0}, {"C:run", 0},  {"dir/run", 0},  {"\xE9t\xE9", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CScanUtility::filenameValidation(c.text), c.valid) << '"' << c.text << '"';
    EXPECT_EQ(CScanUtility::filenameValidation(nullptr), 0);
}

} // namespace
