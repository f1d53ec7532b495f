// Reference CRCs for the tests, written from the algorithm's description and not from the
// engine's code: a bit-by-bit CRC-32 and a CRC-16 whose table is generated bit by bit and
// then given the scanners' altered entries.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace ref {

struct Altered {
    std::uint8_t index;
    std::uint16_t value;
    std::uint16_t standard;
};
// The scanners' table departs from the plain 0x1021 table in exactly these entries.
inline constexpr Altered kAltered[] = {
    {0x11, 0x2100, 0x0210}, {0x22, 0x4200, 0x0420}, {0x33, 0x6300, 0x0630}, {0x44, 0x8400, 0x0840},
    {0x55, 0xA500, 0x0A50}, {0x66, 0xC600, 0x0C60}, {0x77, 0xE700, 0x0E70}, {0x89, 0xA100, 0x00A1},
    {0x98, 0x2B10, 0x02B1}, {0xAB, 0x4810, 0x0481}, {0xBA, 0x6910, 0x0691}, {0xCD, 0x8E10, 0x08E1},
    {0xDC, 0xAF10, 0x0AF1}, {0xEF, 0xCC10, 0x0CC1},
};

inline std::uint16_t standardEntry(unsigned i)
{
    std::uint16_t crc = static_cast<std::uint16_t>(i << 8);
    for (int bit = 0; bit < 8; ++bit)
        crc = static_cast<std::uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
    return crc;
}

inline std::uint16_t crc16(const std::uint8_t* data, std::size_t length, std::uint16_t crc = 0)
{
    static const std::array<std::uint16_t, 256> table = [] {
        std::array<std::uint16_t, 256> t{};
        for (unsigned i = 0; i < 256; ++i)
            t[i] = standardEntry(i);
        for (const Altered& a : kAltered)
            t[a.index] = a.value;
        return t;
    }();
    for (std::size_t i = 0; i < length; ++i)
        crc = static_cast<std::uint16_t>(table[((crc >> 8) ^ data[i]) & 0xFF] ^ (crc << 8));
    return crc;
}

inline std::uint16_t crc16(const std::vector<std::uint8_t>& v, std::size_t from, std::size_t length)
{
    return crc16(v.data() + from, length);
}

inline std::uint32_t crc32(const std::uint8_t* data, std::size_t length, std::uint32_t crc = 0)
{
    for (std::size_t i = 0; i < length; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1U) ? (crc >> 1) ^ 0xEDB88320U : crc >> 1;
    }
    return crc;
}

inline std::uint32_t crc32(const std::vector<std::uint8_t>& v, std::size_t from, std::size_t length)
{
    return crc32(v.data() + from, length);
}

} // namespace ref
