// CRC-16 with the scanners' table, CRC-32, and the hex helpers.
#include <gtest/gtest.h>

#include <random>

#include "ReferenceCrc.h"
#include "engine/util/Crc.h"
#include "engine/util/ScanUtility.h"

// Each expected entry starts from the reference standard table and takes the listed altered value
// where one exists, so a wrong base entry and a wrong alteration both fail; the inner ASSERT first
// checks that the list's own standard value agrees with the computed one.
TEST(Crc16, TableIsTheStandardOneWithTheFourteenAlteredEntries)
{
    const auto& table = crc::crc16Table();
    // In a table for an MSB-first CRC-16, entry 1 is the polynomial itself, 0x1021.
    EXPECT_EQ(table[1], 0x1021);
    for (unsigned i = 0; i < 256; ++i) {
        std::uint16_t want = ref::standardEntry(i);
        for (const ref::Altered& a : ref::kAltered) {
            if (a.index == i) {
                ASSERT_EQ(want, a.standard) << "the listed standard value of entry " << i;
                want = a.value;
            }
        }
        EXPECT_EQ(table[i], want) << "entry 0x" << std::hex << i;
    }
}

TEST(Crc, EdgeCasesOfBothAlgorithms)
{
    const std::uint8_t b00 = 0x00;
    const std::uint8_t b01 = 0x01;
    const std::uint8_t b11 = 0x11;
    // With no bytes each algorithm must hand back its seed unchanged, for any seed, and must
    // accept a null pointer when the length is 0.
    for (std::uint16_t seed : {0x0000, 0x1234, 0xFFFF})
        EXPECT_EQ(crc::crc16(seed, nullptr, 0), seed);
    // From seed 0 a single byte yields the table entry that byte indexes, so the byte 0x11 shows
    // directly which value entry 0x11 holds.
    EXPECT_EQ(crc::crc16(0, &b11, 1), 0x2100) << "the altered entry, not the standard 0x0210";
    EXPECT_EQ(crc::crc16(0, &b01, 1), 0x1021);
    EXPECT_EQ(crc::crc32(0, &b00, 1), 0U);
    // 0x77073096 is entry 1 of the standard reflected CRC-32 table, so seed 0 and one byte give
    // the bare table entry with no inversion before or after.
    EXPECT_EQ(crc::crc32(0, &b01, 1), 0x77073096U);
    EXPECT_EQ(crc::crc32(0xCAFEBABE, nullptr, 0), 0xCAFEBABEU);
    const std::uint8_t check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    // The same register as the usual CRC-32 without its inversions: ~CRC32("123456789")
    // started from all ones is the known 0xCBF43926.
    EXPECT_EQ(~crc::crc32(0xFFFFFFFF, check, sizeof check), 0xCBF43926U);
}

TEST(Crc, MatchReferenceOnRandomDataOfEveryLength)
{
    // A fixed seed makes the data and the CRC seeds the same on every run, so a failing length can
    // be reproduced.
    std::mt19937 random(20081107);
    std::vector<std::uint8_t> data(4096);
    for (auto& b : data)
        b = static_cast<std::uint8_t>(random());
    for (std::size_t length = 0; length <= data.size(); length += (length < 64 ? 1 : 61)) {
        const auto seed16 = static_cast<std::uint16_t>(random());
        const auto seed32 = static_cast<std::uint32_t>(random());
        ASSERT_EQ(crc::crc16(seed16, data.data(), length), ref::crc16(data.data(), length, seed16)) << length;
        ASSERT_EQ(crc::crc32(seed32, data.data(), length), ref::crc32(data.data(), length, seed32)) << length;
    }
    ASSERT_EQ(crc::crc32(0, data.data(), data.size()), ref::crc32(data.data(), data.size()));
    // Chaining: a CRC over two parts, the first result seeding the second, is the CRC of the whole.
    EXPECT_EQ(crc::crc16(crc::crc16(0, data.data(), 1000), data.data() + 1000, 3096),
              crc::crc16(0, data.data(), 4096));
    EXPECT_EQ(crc::crc32(crc::crc32(0, data.data(), 1000), data.data() + 1000, 3096),
              crc::crc32(0, data.data(), 4096));
}

// A character that is not a hex digit counts as digit 0 but still shifts the value, so "1G" gives
// 0x10 and "zz" gives 0.
TEST(HexHelpers, ConvertHexToDecimal)
{
    struct Case {
        const char* text;
        std::uint32_t value;
    };
    const Case cases[] = {
        {"", 0},          {"0", 0},           {"A", 10},         {"ff", 255},
        {"4000", 0x4000}, {"C0", 0xC0},       {"DeadBeef", 0xDEADBEEF},
        {"FFFFFFFF", 0xFFFFFFFF},
        {"123456789", 0x23456789}, // the ninth digit from the right falls out of 32 bits
        {"1G", 16},       {"zz", 0},          {"0x10", 0x10},    // no prefix handling: 'x' is 0
    };
    for (const Case& c : cases)
        EXPECT_EQ(CScanUtility::ConvertHexToDecimal(c.text), c.value) << c.text;
    // A null pointer gives 0. The 100000-digit string keeps only its low 32 bits, which are all
    // ones.
    EXPECT_EQ(CScanUtility::ConvertHexToDecimal(nullptr), 0U);
    const std::string longText(100000, 'F');
    EXPECT_EQ(CScanUtility::ConvertHexToDecimal(longText.c_str()), 0xFFFFFFFFU);
}

TEST(HexHelpers, DigitsPowersAndAsciiFilter)
{
    const std::pair<char, std::uint32_t> digits[] = {{'0', 0}, {'9', 9}, {'A', 10}, {'F', 15}, {'a', 10},
                                                     {'f', 15}, {'G', 0}, {'g', 0}, {' ', 0}, {'-', 0}};
    for (auto [c, v] : digits)
        EXPECT_EQ(CScanUtility::GetValue(c), v) << c;

    // Results wrap modulo 2^32, so 16^8 = 2^32 comes out as 0.
    EXPECT_EQ(CScanUtility::Power(16, 0), 1U);
    EXPECT_EQ(CScanUtility::Power(16, 3), 4096U);
    EXPECT_EQ(CScanUtility::Power(16, 7), 0x10000000U);
    EXPECT_EQ(CScanUtility::Power(16, 8), 0U) << "32-bit arithmetic";
    EXPECT_EQ(CScanUtility::Power(3, 21), 1870418611U) << "3^21 = 10460353203 modulo 2^32";
    EXPECT_EQ(CScanUtility::Power(7, 0xFFFFFFFF), 3067833783U) << "a huge exponent returns at once";

    // The loop runs over all 256 char values, the negative ones too where char is signed.
    // Lowercase hex letters are not kept; like every other character, they become '+'.
    for (int c = 0; c < 256; ++c) {
        const char ch = static_cast<char>(c);
        const bool kept = (ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'F');
        EXPECT_EQ(CScanUtility::toAscii(ch), kept ? static_cast<std::uint16_t>(c) : std::uint16_t{'+'}) << c;
    }
}
