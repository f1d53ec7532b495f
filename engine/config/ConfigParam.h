// CConfigParam: everything one run knows about its job - the INI settings, the identification
// the scanner reports about itself and the section table of the firmware image. A plain
// holder: the setters store what they are given and check nothing; the INI reader and the
// command sets' validation do the checking.
//
// Lookups return pointers into the tables. An add may move the entries, so a pointer from a
// lookup is good only until the next add or remove on the same table.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/config/CurrentComParam.h"
#include "engine/config/EepromParam.h"
#include "engine/config/FlashComParam.h"
#include "engine/config/FlashParam.h"
#include "engine/config/FlashSectionParam.h"
#include "engine/config/FlashUsbParam.h"
#include "engine/config/MiscParam.h"
#include "engine/config/OwnedText.h"

class CConfigParam {
public:
    // The four section objects always exist; get* never returns nullptr, set* copies the
    // given values into the held object.
    CMiscParam* getMiscParam() { return &miscParam_; }
    const CMiscParam* getMiscParam() const { return &miscParam_; }
    void setMiscParam(const CMiscParam& param) { miscParam_ = param; }
    CFlashComParam* getFlashComParam() { return &flashComParam_; }
    const CFlashComParam* getFlashComParam() const { return &flashComParam_; }
    void setFlashComParam(const CFlashComParam& param) { flashComParam_ = param; }
    CCurrentComParam* getCurrentComParam() { return &currentComParam_; }
    const CCurrentComParam* getCurrentComParam() const { return &currentComParam_; }
    void setCurrentComParam(const CCurrentComParam& param) { currentComParam_ = param; }
    CFlashUsbParam* getUsbParam() { return &usbParam_; }
    const CFlashUsbParam* getUsbParam() const { return &usbParam_; }
    void setUsbParam(const CFlashUsbParam& param) { usbParam_ = param; }

    // ---- Flash and EEPROM sections of the INI, looked up by their two-character id ----
    // The first entry whose id equals id exactly (case-sensitive, whole string); nullptr when
    // there is none or id is nullptr.
    CFlashParam* getFlashParam(const char* id);
    CEepromParam* getEepromParam(const char* id);
    // Appends a default entry with this id unless one exists; returns the entry with that id
    // (nullptr only for a nullptr id).
    CFlashParam* addFlashParam(const char* id);
    CEepromParam* addEepromParam(const char* id);
    // Drops every entry with this id; the others keep their order.
    void removeFlashParam(const char* id);
    void removeEepromParam(const char* id);
    std::uint16_t getFlashParamCount() const { return static_cast<std::uint16_t>(flashParams_.size()); }
    std::uint16_t getEepromParamCount() const { return static_cast<std::uint16_t>(eepromParams_.size()); }

    // ---- Sections of the firmware image, looked up by section number ----
    // Without an argument: the first entry of the table, nullptr while it is empty.
    CFlashSectionParam* getFlashSectionParam();
    CFlashSectionParam* getFlashSectionParam(std::uint16_t sectionNumber);
    // Appends a zeroed entry with this number unless one exists (then the section count rises
    // by one); returns the entry with that number.
    CFlashSectionParam* addFlashSectionParam(std::uint16_t sectionNumber);

    // ---- Identification reported by the scanner, each byte as "%.2X" ----
    // The flash map is the id of the INI flash section the flash operations use; the EEPROM
    // map likewise for the EEPROM operations. The other three are only logged.
    const char* getFlashMap() const { return flashMap_.get(); }
    void setFlashMap(const char* map) { flashMap_.set(map); }
    const char* getEepromMap() const { return eepromMap_.get(); }
    void setEepromMap(const char* map) { eepromMap_.set(map); }
    const char* getFlashVersion() const { return flashVersion_.get(); }
    void setFlashVersion(const char* version) { flashVersion_.set(version); }
    const char* getEepromVersion() const { return eepromVersion_.get(); }
    void setEepromVersion(const char* version) { eepromVersion_.set(version); }
    const char* getReservedNumber() const { return reservedNumber_.get(); }
    void setReservedNumber(const char* number) { reservedNumber_.set(number); }

    // Entries in the image section table, kept by addFlashSectionParam.
    std::uint16_t getSectionCount() const { return sectionCount_; }
    void setSectionCount(std::uint16_t count) { sectionCount_ = count; }
    // Sections the image declares; the loops over sections run to this number.
    std::uint16_t getFlashSections() const { return flashSections_; }
    void setFlashSections(std::uint16_t count) { flashSections_ = count; }

    // The scanner verifies sections with CRC-32 instead of CRC-16.
    bool supportsCrc32() const { return supportsCrc32_; }
    void setSupportsCrc32(bool on) { supportsCrc32_ = on; }
    // The run was started by the desktop front end; console text is mirrored for it.
    bool getGUIOption() const { return guiOption_; }
    void setGUIOption(bool on) { guiOption_ = on; }
    // The scanner's last unexpected reply, for the failure report.
    const char* getErrorReply() const { return errorReply_.get(); }
    void setErrorReply(const char* reply) { errorReply_.set(reply); }

private:
    CMiscParam miscParam_;
    CFlashComParam flashComParam_;
    CCurrentComParam currentComParam_;
    CFlashUsbParam usbParam_;
    std::vector<CFlashParam> flashParams_;
    std::vector<CEepromParam> eepromParams_;
    std::vector<CFlashSectionParam> flashSectionParams_;
    OwnedText flashMap_;
    OwnedText eepromMap_;
    OwnedText flashVersion_;
    OwnedText eepromVersion_;
    OwnedText reservedNumber_;
    std::uint16_t sectionCount_ = 0;
    std::uint16_t flashSections_ = 0;
    bool supportsCrc32_ = false;
    bool guiOption_ = false;
    OwnedText errorReply_;
};
