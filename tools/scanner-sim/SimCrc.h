// The scanner's two checksums, written here from their definitions and not shared with
// the tool: if the tool and the simulated scanner got a CRC wrong in the same way, no
// end-to-end test would notice.
//
// CRC-16: polynomial 0x1021, most significant bit first, seed 0, no final XOR, with a
// table that differs from the textbook one in fourteen entries (the scanner's own).
// CRC-32: reflected 0x04C11DB7 (0xEDB88320), seed 0, no final XOR.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace sim {

std::uint16_t crc16(const std::uint8_t* bytes, std::size_t length, std::uint16_t seed = 0);
std::uint32_t crc32(const std::uint8_t* bytes, std::size_t length, std::uint32_t seed = 0);

// Running a CRC backwards, for an image whose CRC fields cover themselves (see
// ImageLayout.cpp): bytes chosen so that a CRC comes out at a value fixed in advance.
//
// The CRC-32 register before length bytes that leave it at after.
std::uint32_t crc32Unwind(std::uint32_t after, const std::uint8_t* bytes, std::size_t length);
// Four bytes that take the CRC-32 register from before to after (always possible).
std::array<std::uint8_t, 4> crc32Bridge(std::uint32_t before, std::uint32_t after);
// Two bytes that take the CRC-16 register from before to after. After two bytes the
// register no longer depends on where it started, and the scanner's table does not reach
// every value that way: false when after is one of those it misses.
bool crc16Bridge(std::uint16_t before, std::uint16_t after, std::array<std::uint8_t, 2>* bytes);

} // namespace sim
