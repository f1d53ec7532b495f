// The scanner's memory: numbered flash sections and one EEPROM section, with the erase,
// program and read operations that the flash protocol acts on.
//
// Flash behaves as NOR flash does: erasing sets every byte to the erase byte, and
// programming can only move bits away from it (with erase byte 0xFF a programmed byte is
// old AND new), so data written over data that was not erased comes out wrong, as on the
// device. The EEPROM is rewritten byte by byte.
//
// The EEPROM section takes the tool's EEPROM write as it comes: one download of twice the
// EEPROM size at offset 0, whose first half is the user definition area and second half
// the EEPROM contents. Any other range addresses the EEPROM contents themselves, which is
// also what an upload reads.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace sim {

class FlashMemory {
public:
    using Bytes = std::vector<std::uint8_t>;

    std::uint8_t eraseByte = 0xFF;
    int eepromSection = 192;
    std::map<int, Bytes> sections;
    Bytes eeprom = Bytes(512, 0);
    Bytes userDefinition = Bytes(512, 0);
    // Set once a flash section (not the EEPROM) has been programmed: new firmware is in place.
    bool flashProgrammed = false;

    bool hasSection(int section) const;
    bool isEeprom(int section) const { return section == eepromSection; }

    // Whether a download or upload of length bytes at offset fits the section.
    bool fitsWrite(int section, std::size_t offset, std::size_t length) const;
    bool fitsRead(int section, std::size_t offset, std::size_t length) const;

    // Every byte of the section (for the EEPROM: its contents) set to the erase byte.
    void erase(int section);
    // Programs bytes at offset (checked with fitsWrite first).
    void program(int section, std::size_t offset, const Bytes& bytes);
    // length bytes at offset (checked with fitsRead first).
    Bytes read(int section, std::size_t offset, std::size_t length) const;
    // The bytes that the section's CRCs are computed over.
    const Bytes& contents(int section) const;

    // Writes section-NN.bin (decimal section number, two digits at least), eeprom.bin and
    // user-definition.bin into dir. False with the reason in error on the first failure.
    bool dump(const std::string& dir, std::string* error) const;
};

bool readFile(const std::string& path, std::vector<std::uint8_t>* bytes, std::string* error);
bool writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes, std::string* error);

} // namespace sim
