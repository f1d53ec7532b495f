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

const std::array<std::uint16_t, 256>& crc16Table()
{
    static const auto table = makeCrc16Table();
    return table;
}

const std::array<std::uint32_t, 256>& crc32Table()
{
    static const auto table = makeCrc32Table();
    return table;
}

// The table index whose entry has this top byte: the top bytes of the CRC-32 table are
// all different, which is what makes the register run backwards.
std::uint8_t crc32IndexOfTopByte(std::uint8_t top)
{
    static const auto reverse = [] {
        std::array<std::uint8_t, 256> r{};
        for (unsigned i = 0; i < 256; ++i)
            r[crc32Table()[i] >> 24] = static_cast<std::uint8_t>(i);
        return r;
    }();
    return reverse[top];
}

} // namespace

std::uint32_t crc32Unwind(std::uint32_t after, const std::uint8_t* bytes, std::size_t length)
{
    // One step is crc' = T[(crc ^ b) & 0xFF] ^ (crc >> 8): the top byte of crc' is the top
    // byte of that table entry, which names the index and so the low byte of crc.
    std::uint32_t crc = after;
    for (std::size_t i = length; i-- > 0;) {
        const std::uint8_t index = crc32IndexOfTopByte(static_cast<std::uint8_t>(crc >> 24));
        crc = ((crc ^ crc32Table()[index]) << 8) | static_cast<std::uint8_t>(index ^ bytes[i]);
    }
    return crc;
}

std::array<std::uint8_t, 4> crc32Bridge(std::uint32_t before, std::uint32_t after)
{
    // After four steps the register is T[i3] ^ T[i2] >> 8 ^ T[i1] >> 16 ^ T[i0] >> 24 for
    // the four indices used, whatever it was before: peel the indices off from the top.
    std::array<std::uint8_t, 4> index{};
    std::uint32_t rest = after;
    for (int k = 3; k >= 0; --k) {
        index[static_cast<std::size_t>(k)] = crc32IndexOfTopByte(static_cast<std::uint8_t>(rest >> 24));
        rest = (rest ^ crc32Table()[index[static_cast<std::size_t>(k)]]) << 8;
    }
    std::array<std::uint8_t, 4> bytes{};
    std::uint32_t crc = before;
    for (std::size_t k = 0; k < 4; ++k) {
        bytes[k] = static_cast<std::uint8_t>((crc ^ index[k]) & 0xFF);
        crc = crc32Table()[index[k]] ^ (crc >> 8);
    }
    return bytes;
}

bool crc16Bridge(std::uint16_t before, std::uint16_t after, std::array<std::uint8_t, 2>* bytes)
{
    // Two steps of crc' = T[(crc >> 8 ^ b) & 0xFF] ^ (crc << 8) leave T[i1] ^ (T[i0] << 8)
    // (16 bits) for the two indices used.
    const auto& table = crc16Table();
    for (unsigned i1 = 0; i1 < 256; ++i1) {
        if ((table[i1] & 0xFF) != (after & 0xFF))
            continue;
        for (unsigned i0 = 0; i0 < 256; ++i0) {
            if (static_cast<std::uint16_t>(table[i1] ^ (table[i0] << 8)) != after)
                continue;
            const std::uint8_t b0 = static_cast<std::uint8_t>((before >> 8) ^ i0);
            const std::uint16_t middle = static_cast<std::uint16_t>(table[i0] ^ (before << 8));
            (*bytes)[0] = b0;
            (*bytes)[1] = static_cast<std::uint8_t>((middle >> 8) ^ i1);
            return true;
        }
    }
    return false;
}

std::uint16_t crc16(const std::uint8_t* bytes, std::size_t length, std::uint16_t seed)
{
    const auto& table = crc16Table();
    std::uint16_t crc = seed;
    for (std::size_t i = 0; i < length; ++i)
        crc = static_cast<std::uint16_t>(table[((crc >> 8) ^ bytes[i]) & 0xFF] ^ (crc << 8));
    return crc;
}

std::uint32_t crc32(const std::uint8_t* bytes, std::size_t length, std::uint32_t seed)
{
    const auto& table = crc32Table();
    std::uint32_t crc = seed;
    for (std::size_t i = 0; i < length; ++i)
        crc = table[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
    return crc;
}

} // namespace sim
