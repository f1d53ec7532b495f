// The scanner families of the front end: one tab page each, for the flash sections
// FLASHID00 to FLASHID03 of the INI and their EEPROM sections.
//
// A family's tab title is "SA Scanners" for the one model of the older processor family
// and the model code for each model of the newer one. The same model codes mark a firmware
// image for its family (see ImageFiles.h).
#pragma once

#include "maker/MakerIds.h"

#include <array>

namespace gui {

inline constexpr int kFamilyCount = 4;

struct ScannerFamily {
    const char* title;
    const char* flashSection;
    const char* eepromSection;
    // Model code at the image's model offset; null for the family of "BIN" images, which
    // carry none.
    const char* modelCode;
};

inline constexpr std::array<ScannerFamily, kFamilyCount> kScannerFamilies = {{
    {"SA Scanners", "FLASHID00", "EEPROMID00", nullptr},
    {maker::kModelB, "FLASHID01", "EEPROMID01", maker::kModelB},
    {maker::kModelC, "FLASHID02", "EEPROMID02", maker::kModelC},
    {maker::kModelD, "FLASHID03", "EEPROMID03", maker::kModelD},
}};

// The page on which the flag rules between firmware and EEPROM updates apply in full.
inline constexpr int kSaScannersFamily = 0;

// The INI file of the working directory, as the console program reads it.
inline constexpr char kIniFile[] = "./qlxflash.ini";

} // namespace gui
