// CEepromParam: one [EEPROMIDnn] section of the INI - the EEPROM images to push and pull for
// that EEPROM map, the user definition file, and the EEPROM's section and size.
#pragma once

#include <cstdint>

#include "engine/config/OwnedText.h"

class CEepromParam {
public:
    // ConfigParam lookups compare this id as an exact, case-sensitive whole string.
    const char* getId() const { return id_.get(); }
    void setId(const char* id) { id_.set(id); }
    const char* getPushFilename() const { return pushFilename_.get(); }
    void setPushFilename(const char* name) { pushFilename_.set(name); }
    const char* getPullFilename() const { return pullFilename_.get(); }
    void setPullFilename(const char* name) { pullFilename_.set(name); }
    const char* getEeUserDefinitionFile() const { return eeUserDefinitionFile_.get(); }
    void setEeUserDefinitionFile(const char* name) { eeUserDefinitionFile_.set(name); }
    // validateCombinations rejects an entry with both the push and pull flags set.
    bool getPushFlag() const { return pushFlag_; }
    void setPushFlag(bool on) { pushFlag_ = on; }
    bool getPullFlag() const { return pullFlag_; }
    void setPullFlag(bool on) { pullFlag_ = on; }
    bool getPullFileMode() const { return pullFileMode_; }
    void setPullFileMode(bool on) { pullFileMode_ = on; }
    // For IBM-USB ports, validateCombinations fails when the push flag is set and this mode is
    // off.
    bool getPushFileMode() const { return pushFileMode_; }
    void setPushFileMode(bool on) { pushFileMode_ = on; }
    std::uint16_t getEepromSection() const { return eepromSection_; }
    void setEepromSection(std::uint16_t section) { eepromSection_ = section; }
    std::uint16_t getEepromSize() const { return eepromSize_; }
    void setEepromSize(std::uint16_t bytes) { eepromSize_ = bytes; }

private:
    OwnedText id_;
    OwnedText pushFilename_;
    OwnedText pullFilename_;
    OwnedText eeUserDefinitionFile_;
    bool pushFlag_ = false;
    bool pullFlag_ = false;
    // Both file modes start on, so the mode checks pass unless something turns a mode off.
    bool pullFileMode_ = true;
    bool pushFileMode_ = true;
    // A value of 0 means unset; validateEeprom then writes 0xC0.
    std::uint16_t eepromSection_ = 0;
    // A value of 0 means unset; validateEeprom then writes 512. Any other size fails validation.
    std::uint16_t eepromSize_ = 0;
};
