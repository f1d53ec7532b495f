// The scanner's two checksums, written here from their definitions and not shared with
// the tool: if the tool and the simulated scanner got a CRC wrong in the same way, no
// end-to-end test would notice.
//
// CRC-16: polynomial 0x1021, most significant bit first, seed 0, no final XOR, with a
// table that differs from the textbook one in fourteen entries (the scanner's own).
// CRC-32: reflected 0x04C11DB7 (0xEDB88320), seed 0, no final XOR.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sim {

std::uint16_t crc16(const std::uint8_t* bytes, std::size_t length, std::uint16_t seed = 0);
std::uint32_t crc32(const std::uint8_t* bytes, std::size_t length, std::uint32_t seed = 0);

} // namespace sim
