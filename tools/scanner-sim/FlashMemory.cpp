// Flash and EEPROM sections of the simulated scanner, and their files.
#include "FlashMemory.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace sim {

bool FlashMemory::hasSection(int section) const
{
    // The EEPROM section exists whatever the map holds. Flash sections exist only as keys of
    // `sections`.
    return isEeprom(section) || sections.count(section) != 0;
}

bool FlashMemory::fitsWrite(int section, std::size_t offset, std::size_t length) const
{
    if (!hasSection(section) || length == 0)
        return false;
    // The combined user-definition-plus-EEPROM write is accepted only whole at offset 0. With a
    // 512-byte EEPROM that is 1024 bytes at 0; every other range is checked against the 512
    // contents bytes.
    if (isEeprom(section) && offset == 0 && length == 2 * eeprom.size())
        return true;
    return offset + length <= contents(section).size();
}

bool FlashMemory::fitsRead(int section, std::size_t offset, std::size_t length) const
{
    // Reads have no special case, so the 1024-byte combined range that fitsWrite accepts is
    // refused for an upload.
    return hasSection(section) && length != 0 && offset + length <= contents(section).size();
}

void FlashMemory::erase(int section)
{
    // The hasSection test keeps operator[] from creating an empty new section for an unknown
    // number, so erasing such a section does nothing.
    if (isEeprom(section))
        eeprom.assign(eeprom.size(), eraseByte);
    else if (hasSection(section))
        sections[section].assign(sections[section].size(), eraseByte);
}

void FlashMemory::program(int section, std::size_t offset, const Bytes& bytes)
{
    if (isEeprom(section)) {
        // The combined write is split: the first half replaces the user definition area and the
        // second half the EEPROM contents.
        if (offset == 0 && bytes.size() == 2 * eeprom.size()) {
            userDefinition.assign(bytes.begin(), bytes.begin() + static_cast<long>(eeprom.size()));
            eeprom.assign(bytes.begin() + static_cast<long>(eeprom.size()), bytes.end());
        } else {
            std::copy(bytes.begin(), bytes.end(), eeprom.begin() + static_cast<long>(offset));
        }
        return;
    }
    // Set for any flash program, even one that changes no byte. resetScanner reads this flag.
    flashProgrammed = true;
    // operator[] relies on the fitsWrite precondition: the section and the whole range already
    // exist.
    Bytes& target = sections[section];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // With erase byte 0xFF, an erased cell 0xFF programmed with 0x5A holds 0x5A. A cell
        // already holding 0xF0 programmed with 0x0F becomes 0x00. With erase byte 0x00 the bits
        // are ORed instead, and any other erase byte is overwritten directly.
        std::uint8_t& cell = target[offset + i];
        // Only bits that differ from the erased state can be programmed.
        if (eraseByte == 0xFF)
            cell = static_cast<std::uint8_t>(cell & bytes[i]);
        else if (eraseByte == 0x00)
            cell = static_cast<std::uint8_t>(cell | bytes[i]);
        else
            cell = bytes[i];
    }
}

FlashMemory::Bytes FlashMemory::read(int section, std::size_t offset, std::size_t length) const
{
    const Bytes& source = contents(section);
    return Bytes(source.begin() + static_cast<long>(offset), source.begin() + static_cast<long>(offset + length));
}

const FlashMemory::Bytes& FlashMemory::contents(int section) const
{
    // An unknown section yields this shared empty vector, so its size is 0 and fitsRead refuses
    // any range in it.
    static const Bytes kNone;
    if (isEeprom(section))
        return eeprom;
    const auto it = sections.find(section);
    return it == sections.end() ? kNone : it->second;
}

bool FlashMemory::dump(const std::string& dir, std::string* error) const
{
    for (const auto& [number, bytes] : sections) {
        char name[32];
        // Numbers below 10 get a leading zero (section-05.bin), and larger ones are printed in
        // full (section-192.bin).
        std::snprintf(name, sizeof name, "section-%02d.bin", number);
        if (!writeFile(dir + "/" + name, bytes, error))
            return false;
    }
    // The && stops at the first failed write, leaving its reason in error.
    return writeFile(dir + "/eeprom.bin", eeprom, error) &&
           writeFile(dir + "/user-definition.bin", userDefinition, error);
}

bool readFile(const std::string& path, std::vector<std::uint8_t>* bytes, std::string* error)
{
    std::ifstream in(path, std::ios::binary);
    // errno still holds the reason the open failed.
    if (!in) {
        *error = path + ": " + std::strerror(errno);
        return false;
    }
    // Reads the whole file in binary, from first byte to end of file.
    bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) {
        *error = path + ": read error";
        return false;
    }
    return true;
}

bool writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes, std::string* error)
{
    // Written beside the target and renamed over it, so a reader never sees half a file.
    const std::string temp = path + ".tmp";
    {
        // trunc discards any leftover temporary file from an earlier failed write.
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        out.close();
        // The stream is closed before it is tested, so an error raised while flushing at close is
        // caught too. The partial temporary file is then removed.
        if (!out) {
            *error = temp + ": write error";
            std::remove(temp.c_str());
            return false;
        }
    }
    if (std::rename(temp.c_str(), path.c_str()) != 0) {
        *error = path + ": " + std::strerror(errno);
        std::remove(temp.c_str());
        return false;
    }
    return true;
}

} // namespace sim
