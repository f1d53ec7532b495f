// Image file pick-up: which ".bin" files of the working directory are offered on which
// scanner family's page.
//
// - Files named *.bin (any case of the ending) in the folder; names ending in "." are
//   skipped.
// - A file of at most 10000 bytes is an EEPROM image, a larger one a firmware image.
// - A firmware image belongs to a family by the marker in its header: processor marker
//   "BIN" at 0x10D: the "SA Scanners" family; processor marker "PXA": the family whose model
//   code stands at 0x40C, and every "PXA" family for the universal model code. A file whose
//   header cannot be read, or with another marker or model code, is offered nowhere: the
//   console program would refuse it for every scanner.
// - An EEPROM image carries no marker; it belongs to each family whose EEPROM section gives
//   an EEPROMSIZE equal to the file's size less its two CRC bytes, and to every family
//   whose EEPROM section gives no usable EEPROMSIZE.
// - No part-number file name is treated apart.
#pragma once

#include "gui/ScannerFamilies.h"

#include <QString>
#include <QStringList>
#include <array>

class QByteArray;

namespace gui {

inline constexpr qint64 kEepromImageMaxSize = 10000;

struct ImageLists {
    std::array<QStringList, kFamilyCount> firmware;
    std::array<QStringList, kFamilyCount> eeprom;
    bool anyFound = false; // some ".bin" file was there at all
};

// eepromSizes[k]: the EEPROMSIZE of family k's EEPROM section; negative when none.
ImageLists collectImageFiles(const QString& folder, const std::array<long long, kFamilyCount>& eepromSizes);

// The EEPROMSIZE values of the INI's EEPROM sections (negative where missing or not a
// decimal number).
std::array<long long, kFamilyCount> eepromSizesFromIni(const char* iniFile);

// Bit k set: the firmware image whose first bytes are header belongs to family k.
unsigned firmwareFamilies(const QByteArray& header);

} // namespace gui
