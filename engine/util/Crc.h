// The two checksums of the system, as free functions so that the technician tools and the
// tests reach them without a run's utility object. CScanUtility::computeCrc16 and
// computeCrc32 are these.
//
// CRC-16: polynomial 0x1021, most significant bit first, start value = seed, no final XOR,
// computed with our own 256-entry table (the standard table with 14 altered entries; the
// scanners compute with the same table, so it is part of the algorithm).
// CRC-32: reflected, polynomial 0x04C11DB7, start value = seed, no final XOR.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace crc {

// The CRC-16 table the scanners use.
const std::array<std::uint16_t, 256>& crc16Table();

std::uint16_t crc16(std::uint16_t seed, const std::uint8_t* bytes, std::size_t length);
std::uint32_t crc32(std::uint32_t seed, const std::uint8_t* bytes, std::size_t length);

} // namespace crc
