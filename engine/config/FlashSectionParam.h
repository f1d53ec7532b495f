// CFlashSectionParam: one section of the firmware image, as the image header declares it and
// as the firmware update completes it (computed CRCs).
#pragma once

#include <cstdint>

class CFlashSectionParam {
public:
    // 0-based index in the image's section table.
    std::uint16_t getSectionNumber() const { return sectionNumber_; }
    void setSectionNumber(std::uint16_t number) { sectionNumber_ = number; }
    std::uint16_t getCrc() const { return crc_; }
    void setCrc(std::uint16_t crc) { crc_ = crc; }
    std::uint32_t getCrc32() const { return crc32_; }
    void setCrc32(std::uint32_t crc) { crc32_ = crc; }
    std::uint32_t getOffset() const { return offset_; }
    void setOffset(std::uint32_t offset) { offset_ = offset; }
    std::uint32_t getSectionSize() const { return sectionSize_; }
    void setSectionSize(std::uint32_t bytes) { sectionSize_ = bytes; }
    bool getUpdateFlag() const { return updateFlag_; }
    void setUpdateFlag(bool on) { updateFlag_ = on; }

private:
    std::uint16_t sectionNumber_ = 0;
    std::uint16_t crc_ = 0;
    std::uint32_t crc32_ = 0;
    std::uint32_t offset_ = 0;
    std::uint32_t sectionSize_ = 0;
    bool updateFlag_ = false;
};
