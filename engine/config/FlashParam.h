// CFlashParam: one [FLASHIDnn] section of the INI - the firmware image to push, the file to
// pull into, chunk sizes, waits (seconds), retries and the CRC table section of that flash map.
#pragma once

#include <cstdint>

#include "engine/config/OwnedText.h"

class CFlashParam {
public:
    // Must not exceed the max update size. A value of 0 is replaced by the command set's own
    // default.
    std::uint16_t getMaxDataSize() const { return maxDataSize_; }
    void setMaxDataSize(std::uint16_t size) { maxDataSize_ = size; }
    // validateFlash requires an even value from 1024 to 2048 and defaults 0 to 1024. On getIntel
    // scanners it must also be a whole number of offset blocks.
    std::uint16_t getMaxUpdateSize() const { return maxUpdateSize_; }
    void setMaxUpdateSize(std::uint16_t size) { maxUpdateSize_ = size; }
    // Must be at least 10; 0 defaults to 10.
    std::uint16_t getFlashModeWait() const { return flashModeWait_; }
    void setFlashModeWait(std::uint16_t seconds) { flashModeWait_ = seconds; }
    // Accepted from 3 to 30; 0 defaults to 30.
    std::uint16_t getFlashMsgWait() const { return flashMsgWait_; }
    void setFlashMsgWait(std::uint16_t seconds) { flashMsgWait_ = seconds; }
    // A value of 0 defaults to 10; no range is checked.
    std::uint16_t getFlashRetry() const { return flashRetry_; }
    void setFlashRetry(std::uint16_t retries) { flashRetry_ = retries; }
    // Must be 255 after defaulting, so only 0 or 255 pass.
    std::uint16_t getEraseByte() const { return eraseByte_; }
    void setEraseByte(std::uint16_t value) { eraseByte_ = value; }
    // Must be 0; it gets no default.
    std::uint16_t getCompressionByte() const { return compressionByte_; }
    void setCompressionByte(std::uint16_t value) { compressionByte_ = value; }
    // Must be 0, as must the offset; the section size must be 16384, the value 0 defaults to.
    std::uint16_t getCrcTableSection() const { return crcTableSection_; }
    void setCrcTableSection(std::uint16_t section) { crcTableSection_ = section; }
    // This wait and the erase and update waits each default from 0 to 100 and must then equal 100.
    std::uint16_t getCrcWaitTime() const { return crcWaitTime_; }
    void setCrcWaitTime(std::uint16_t wait) { crcWaitTime_ = wait; }
    std::uint16_t getEraseWaitTime() const { return eraseWaitTime_; }
    void setEraseWaitTime(std::uint16_t wait) { eraseWaitTime_ = wait; }
    std::uint16_t getUpdateWaitTime() const { return updateWaitTime_; }
    void setUpdateWaitTime(std::uint16_t wait) { updateWaitTime_ = wait; }
    std::uint32_t getCrcTableSectionOffset() const { return crcTableSectionOffset_; }
    void setCrcTableSectionOffset(std::uint32_t offset) { crcTableSectionOffset_ = offset; }
    std::uint32_t getCrcTableSectionSize() const { return crcTableSectionSize_; }
    void setCrcTableSectionSize(std::uint32_t size) { crcTableSectionSize_ = size; }
    // The two characters after "ID" in the section header, e.g. "00".
    const char* getId() const { return id_.get(); }
    // Changing the id after addFlashParam can create a duplicate, and lookups return only the
    // first entry with a given id.
    void setId(const char* id) { id_.set(id); }
    const char* getPushFilename() const { return pushFilename_.get(); }
    void setPushFilename(const char* name) { pushFilename_.set(name); }
    const char* getPullFilename() const { return pullFilename_.get(); }
    void setPullFilename(const char* name) { pullFilename_.set(name); }
    bool getPushFlag() const { return pushFlag_; }
    void setPushFlag(bool on) { pushFlag_ = on; }
    bool getPullFlag() const { return pullFlag_; }
    void setPullFlag(bool on) { pullFlag_ = on; }
    bool getPullFileMode() const { return pullFileMode_; }
    void setPullFileMode(bool on) { pullFileMode_ = on; }
    // validateFlash sets both file modes to true before validateCombinations reads them.
    bool getPushFileMode() const { return pushFileMode_; }
    void setPushFileMode(bool on) { pushFileMode_ = on; }
    bool getFlashOverride() const { return flashOverride_; }
    void setFlashOverride(bool on) { flashOverride_ = on; }
    bool getSectionOverride() const { return sectionOverride_; }
    void setSectionOverride(bool on) { sectionOverride_ = on; }

private:
    // A 0 in the numeric fields means unset for every field that validateFlash defaults.
    std::uint16_t maxDataSize_ = 0;
    std::uint16_t maxUpdateSize_ = 0;
    std::uint16_t flashModeWait_ = 0;
    std::uint16_t flashMsgWait_ = 0;
    std::uint16_t flashRetry_ = 0;
    std::uint16_t eraseByte_ = 0;
    std::uint16_t compressionByte_ = 0;
    std::uint16_t crcTableSection_ = 0;
    std::uint16_t crcWaitTime_ = 0;
    std::uint16_t eraseWaitTime_ = 0;
    std::uint16_t updateWaitTime_ = 0;
    std::uint32_t crcTableSectionOffset_ = 0;
    std::uint32_t crcTableSectionSize_ = 0;
    OwnedText id_;
    OwnedText pushFilename_;
    OwnedText pullFilename_;
    bool pushFlag_ = false;
    bool pullFlag_ = false;
    // Both file modes start on.
    bool pullFileMode_ = true;
    bool pushFileMode_ = true;
    bool flashOverride_ = false;
    bool sectionOverride_ = false;
};
