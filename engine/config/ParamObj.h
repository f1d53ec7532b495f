// CParamObj: the block handed to every command of a command set. The caller owns it and
// its buffers, fills the input fields before a command and reads the outputs after a
// result of 0. A command never replaces or frees data or extra.
#pragma once

#include <cstdint>
#include <vector>

class CParamObj {
public:
    std::vector<std::uint8_t> data;  // replies and data read from the scanner
    std::vector<std::uint8_t> extra; // data to send (a section's image data, an EEPROM image)
    std::uint16_t crc16 = 0;         // CRC-16 the scanner reports for a section
    std::uint32_t crc32 = 0;         // CRC-32 the scanner reports
    std::uint32_t offset = 0;        // start offset of a section transfer
    std::uint16_t length = 0;        // bytes to transfer
    std::uint16_t section = 0;       // section number
    std::uint32_t waitTime = 0;      // reply wait, milliseconds
    std::uint32_t modeWaitTime = 0;  // wait after a switch into flash mode or a refusal, ms
    bool busy = false;               // an EEPROM transfer is under way

    // The data buffer as a zero-terminated text (callers keep a terminator in it).
    char* text() { return reinterpret_cast<char*>(data.data()); }
    const char* text() const { return reinterpret_cast<const char*>(data.data()); }
};
