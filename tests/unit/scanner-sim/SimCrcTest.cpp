// The simulated scanner's own CRCs against the values that define them.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "SimCrc.h"

namespace {

TEST(SimCrcTest, Crc16UsesTheScannersTable)
{
    struct Case {
        std::vector<std::uint8_t> bytes;
        std::uint16_t crc;
    };
    const Case cases[] = {
        {{}, 0x0000},
        {{0x01}, 0x1021},
        {{0x11}, 0x2100},  // an entry where the scanner's table differs from the textbook
        {{0xEF}, 0xCC10},
        {{0x00, 0x00, 0x01, 0x01, 0x80}, 0x9188},
        {{0x02, 0x01, 0x03, 0x04, 0x00}, 0xA7A3},
        {{0xAB, 0x01}, 0xC9ED},
        {{0x11, 0x22, 0x33, 0x44}, 0x01D6},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sim::crc16(c.bytes.data(), c.bytes.size()), c.crc);
    const std::uint8_t one = 0x01;
    EXPECT_EQ(sim::crc16(&one, 0, 0x1234), 0x1234);  // empty input returns the seed
}

TEST(SimCrcTest, Crc32IsReflectedWithoutFinalXor)
{
    const std::uint8_t zero = 0x00;
    const std::uint8_t one = 0x01;
    EXPECT_EQ(sim::crc32(&zero, 1), 0u);
    EXPECT_EQ(sim::crc32(&one, 1), 0x77073096u);
    // With seed and final XOR 0xFFFFFFFF the table gives the textbook check value of
    // "123456789"; with neither (the scanner's form) the value was computed apart.
    const std::uint8_t digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(sim::crc32(digits, sizeof digits, 0xFFFFFFFFu) ^ 0xFFFFFFFFu, 0xCBF43926u);
    EXPECT_EQ(sim::crc32(digits, sizeof digits), 0x2DFD2D88u);
}

// The backward runs that balance an image's self-covering CRCs, checked against the
// forward CRCs above.
TEST(SimCrcTest, BridgesTakeTheRegisterWhereAsked)
{
    struct Case {
        std::uint32_t before;
        std::uint32_t after;
    };
    const Case cases[] = {
        {0, 0}, {0, 0xFFFFFFFFu}, {0xFFFFFFFFu, 0}, {0x12345678u, 0x9ABCDEF0u}, {0xDEADBEEFu, 0xDEADBEEFu},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.after);
        const auto bytes = sim::crc32Bridge(c.before, c.after);
        EXPECT_EQ(sim::crc32(bytes.data(), bytes.size(), c.before), c.after);
        const std::uint8_t tail[] = {0x00, 0x11, 0xFF, 0x80, 0x7F};
        const std::uint32_t end = sim::crc32(tail, sizeof tail, c.before);
        EXPECT_EQ(sim::crc32Unwind(end, tail, sizeof tail), c.before);

        std::array<std::uint8_t, 2> two{};
        const auto before16 = static_cast<std::uint16_t>(c.before);
        const auto after16 = static_cast<std::uint16_t>(c.after >> 16);
        if (sim::crc16Bridge(before16, after16, &two))
            EXPECT_EQ(sim::crc16(two.data(), two.size(), before16), after16);
        else
            ADD_FAILURE() << "no bridge to " << after16;
    }
    // Values that two bytes cannot reach with the scanner's table (no entry ends in 0x20,
    // and the register after two steps ends in the low byte of an entry).
    std::array<std::uint8_t, 2> two{};
    for (std::uint16_t unreachable : {0x0020, 0x1230, 0x0004}) {
        SCOPED_TRACE(unreachable);
        EXPECT_FALSE(sim::crc16Bridge(0, unreachable, &two));
        for (unsigned b = 0; b < 0x10000; ++b) {
            const std::uint8_t pair[] = {static_cast<std::uint8_t>(b >> 8), static_cast<std::uint8_t>(b)};
            ASSERT_NE(sim::crc16(pair, 2), unreachable) << "reached after all with " << b;
        }
    }
}

} // namespace
