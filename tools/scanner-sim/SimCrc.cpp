// CRC tables computed bit by bit at first use; the scanner's fourteen odd CRC-16 entries
// are then written over the computed ones.
#include "SimCrc.h"

#include <array>

namespace sim {

namespace {

struct Override {
    std::uint8_t index;
    std::uint16_t value;
};

// Entries in which the scanner's CRC-16 table departs from the polynomial's.
constexpr Override kCrc16Overrides[] = {
    {0x11, 0x2100}, {0x22, 0x4200}, {0x33, 0x6300}, {0x44, 0x8400}, {0x55, 0xA500},
    {0x66, 0xC600}, {0x77, 0xE700}, {0x89, 0xA100}, {0x98, 0x2B10}, {0xAB, 0x4810},
    {0xBA, 0x6910}, {0xCD, 0x8E10}, {0xDC, 0xAF10}, {0xEF, 0xCC10},
};

std::array<std::uint16_t, 256> makeCrc16Table()
{
    std::array<std::uint16_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned value = i << 8;
        for (int bit = 0; bit < 8; ++bit)
            value = (value & 0x8000) ? ((value << 1) ^ 0x1021) : (value << 1);
        table[i] = static_cast<std::uint16_t>(value);
    }
    for (const Override& o : kCrc16Overrides)
        table[o.index] = o.value;
    return table;
}

std::array<std::uint32_t, 256> makeCrc32Table()
{
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t value = i;
        for (int bit = 0; bit < 8; ++bit)
            value = (value & 1) ? ((value >> 1) ^ 0xEDB88320u) : (value >> 1);
        table[i] = value;
    }
    return table;
}

} // namespace

std::uint16_t crc16(const std::uint8_t* bytes, std::size_t length, std::uint16_t seed)
{
    static const auto table = makeCrc16Table();
    std::uint16_t crc = seed;
    for (std::size_t i = 0; i < length; ++i)
        crc = static_cast<std::uint16_t>(table[((crc >> 8) ^ bytes[i]) & 0xFF] ^ (crc << 8));
    return crc;
}

std::uint32_t crc32(const std::uint8_t* bytes, std::size_t length, std::uint32_t seed)
{
    static const auto table = makeCrc32Table();
    std::uint32_t crc = seed;
    for (std::size_t i = 0; i < length; ++i)
        crc = table[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
    return crc;
}

} // namespace sim
