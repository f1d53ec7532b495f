// CRC-16 and CRC-32 of images, EEPROM files and the wire protocol, and the small hex
// helpers that the INI reader and the command sets use on hexadecimal texts.
#include "engine/util/Crc.h"

#include <algorithm>
#include <limits>

#include <zlib.h>

#include "engine/util/ScanUtility.h"

namespace crc {

namespace {

// Entries where the scanners' table departs from the plain 0x1021 table. The firmware on
// the scanners was built with this table, so every CRC-16 we compute must use it too or
// no section, EEPROM file or wire frame would ever match.
struct AlteredEntry {
    std::uint8_t index;
    std::uint16_t value;
};
constexpr AlteredEntry kAlteredEntries[] = {
    {0x11, 0x2100}, {0x22, 0x4200}, {0x33, 0x6300}, {0x44, 0x8400}, {0x55, 0xA500},
    {0x66, 0xC600}, {0x77, 0xE700}, {0x89, 0xA100}, {0x98, 0x2B10}, {0xAB, 0x4810},
    {0xBA, 0x6910}, {0xCD, 0x8E10}, {0xDC, 0xAF10}, {0xEF, 0xCC10},
};

constexpr std::array<std::uint16_t, 256> makeCrc16Table()
{
    std::array<std::uint16_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned value = i << 8;
        for (int bit = 0; bit < 8; ++bit)
            value = (value & 0x8000U) != 0 ? (value << 1) ^ 0x1021U : value << 1;
        table[i] = static_cast<std::uint16_t>(value);
    }
    for (const AlteredEntry& e : kAlteredEntries)
        table[e.index] = e.value;
    return table;
}

constexpr std::array<std::uint16_t, 256> kCrc16Table = makeCrc16Table();

} // namespace

const std::array<std::uint16_t, 256>& crc16Table()
{
    return kCrc16Table;
}

std::uint16_t crc16(std::uint16_t seed, const std::uint8_t* bytes, std::size_t length)
{
    std::uint16_t value = seed;
    for (std::size_t i = 0; i < length; ++i)
        value = static_cast<std::uint16_t>(kCrc16Table[((value >> 8) ^ bytes[i]) & 0xFFU] ^ (value << 8));
    return value;
}

std::uint32_t crc32(std::uint32_t seed, const std::uint8_t* bytes, std::size_t length)
{
    // zlib inverts the register on entry and on exit; ours does neither, so hand it the
    // inverted seed and invert what it returns. The table and the shifts are the same.
    uLong value = ~seed & 0xFFFFFFFFUL;
    while (length > 0) {
        const std::size_t chunk = std::min<std::size_t>(length, std::numeric_limits<uInt>::max());
        value = ::crc32(value, bytes, static_cast<uInt>(chunk));
        bytes += chunk;
        length -= chunk;
    }
    return static_cast<std::uint32_t>(~value & 0xFFFFFFFFUL);
}

} // namespace crc

std::uint16_t CScanUtility::computeCrc16(std::uint16_t seed, const std::uint8_t* bytes, std::uint32_t length)
{
    if (bytes == nullptr)
        return seed;
    return crc::crc16(seed, bytes, length);
}

std::uint32_t CScanUtility::computeCrc32(std::uint32_t seed, const std::uint8_t* bytes, std::uint32_t length)
{
    if (bytes == nullptr)
        return seed;
    return crc::crc32(seed, bytes, length);
}

std::uint32_t CScanUtility::GetValue(char c)
{
    if (c >= '0' && c <= '9')
        return static_cast<std::uint32_t>(c - '0');
    if (c >= 'A' && c <= 'F')
        return static_cast<std::uint32_t>(c - 'A' + 10);
    if (c >= 'a' && c <= 'f')
        return static_cast<std::uint32_t>(c - 'a' + 10);
    return 0;
}

std::uint32_t CScanUtility::Power(std::uint32_t base, std::uint32_t exponent)
{
    // Square and multiply: the same value modulo 2^32 as multiplying exponent times, without
    // a loop as long as the exponent.
    std::uint32_t result = 1;
    while (exponent != 0) {
        if ((exponent & 1U) != 0)
            result *= base;
        base *= base;
        exponent >>= 1;
    }
    return result;
}

std::uint32_t CScanUtility::ConvertHexToDecimal(const char* text)
{
    if (text == nullptr)
        return 0;
    std::size_t length = 0;
    while (text[length] != '\0')
        ++length;
    // Digits beyond the eighth from the right are multiplied by a power of 16 that wraps
    // to 0 in 32 bits, so they drop out just as the 32-bit arithmetic would have it.
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < length; ++i) {
        const std::size_t after = length - 1 - i;
        if (after >= 8)
            continue;
        value += GetValue(text[i]) * Power(16, static_cast<std::uint32_t>(after));
    }
    return value;
}

std::uint16_t CScanUtility::toAscii(char c)
{
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))
        return static_cast<std::uint16_t>(static_cast<unsigned char>(c));
    return '+';
}
