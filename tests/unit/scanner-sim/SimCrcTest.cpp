// The simulated scanner's own CRCs against the values that define them.
#include <gtest/gtest.h>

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

} // namespace
