// Image file pick-up by size and header marker; the rule is in ImageFiles.h.
#include "gui/ImageFiles.h"

#include "platform/privateprofile.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

namespace gui {

namespace {

constexpr qint64 kProcessorMarkerOffset = 0x10D;
constexpr qint64 kModelCodeOffset = 0x40C;
// Reading 0x40C + 4 = 0x410 bytes covers both the processor marker and the four-byte model code.
constexpr qint64 kHeaderBytes = kModelCodeOffset + 4;
// An EEPROM image is its EEPROMSIZE followed by a two-byte CRC.
constexpr qint64 kEepromCrcBytes = 2;

} // namespace

unsigned firmwareFamilies(const QByteArray& header)
{
    // A header too short to hold the three marker bytes belongs to no family.
    if (header.size() < kProcessorMarkerOffset + 3)
        return 0;
    const QByteArray marker = header.mid(kProcessorMarkerOffset, 3);
    if (marker == "BIN")
        return 1u << kSaScannersFamily;
    // A "PXA" header that ends before the model code belongs to no family.
    if (marker != "PXA" || header.size() < kHeaderBytes)
        return 0;
    const QByteArray model = header.mid(kModelCodeOffset, 4);
    unsigned families = 0;
    for (int k = 0; k < kFamilyCount; ++k) {
        const char* code = kScannerFamilies[static_cast<std::size_t>(k)].modelCode;
        // The family with a null code is skipped. The universal code matches each family that has
        // a code, so it sets bits 1 to 3 but not the "SA Scanners" bit.
        if (code != nullptr && (model == code || model == maker::kModelUniversal))
            families |= 1u << k;
    }
    return families;
}

std::array<long long, kFamilyCount> eepromSizesFromIni(const char* iniFile)
{
    std::array<long long, kFamilyCount> sizes{};
    for (int k = 0; k < kFamilyCount; ++k) {
        // The empty default leaves the buffer empty when the key is missing, and an empty value
        // gives -1.
        char value[100] = {};
        platform::GetPrivateProfileString(kScannerFamilies[static_cast<std::size_t>(k)].eepromSection,
                                          "EEPROMSIZE", "", value, sizeof value, iniFile);
        bool ok = false;
        const QString text = QString::fromLatin1(value);
        const long long size = text.toLongLong(&ok);
        // toLongLong alone would also accept a sign. The all-digit check rejects those, so "4096"
        // gives 4096 while "+4096", "-1" and "0x1000" give -1.
        const bool decimal = ok && !text.isEmpty()
            && std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
        sizes[static_cast<std::size_t>(k)] = decimal ? size : -1;
    }
    return sizes;
}

ImageLists collectImageFiles(const QString& folder, const std::array<long long, kFamilyCount>& eepromSizes)
{
    ImageLists lists;
    const QDir dir(folder);
    // Hidden and system files are listed too, sorted by name without regard to case, so each
    // family's list comes out in that order.
    const QFileInfoList files = dir.entryInfoList(QStringList{QStringLiteral("*.bin")},
                                                  QDir::Files | QDir::Readable | QDir::Hidden | QDir::System,
                                                  QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo& info : files) {
        const QString name = info.fileName();
        if (name.endsWith(QLatin1Char('.')))
            continue;
        // anyFound is set before the size and header checks, so a file that is then offered
        // nowhere, or cannot be opened, still counts as found.
        lists.anyFound = true;
        if (info.size() <= kEepromImageMaxSize) {
            for (int k = 0; k < kFamilyCount; ++k) {
                const long long expected = eepromSizes[static_cast<std::size_t>(k)];
                // With an EEPROMSIZE of 4096, only a 4098-byte file is listed for that family. A
                // negative size lists every file of up to 10000 bytes.
                if (expected < 0 || expected + kEepromCrcBytes == info.size())
                    lists.eeprom[static_cast<std::size_t>(k)].append(name);
            }
            continue;
        }
        QFile file(info.absoluteFilePath());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        // A read that fails or comes up short yields a shorter header, which firmwareFamilies maps
        // to no family.
        const unsigned families = firmwareFamilies(file.read(kHeaderBytes));
        for (int k = 0; k < kFamilyCount; ++k) {
            if ((families & (1u << k)) != 0)
                lists.firmware[static_cast<std::size_t>(k)].append(name);
        }
    }
    return lists;
}

} // namespace gui
