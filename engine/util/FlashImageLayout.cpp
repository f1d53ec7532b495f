// Bounds-checked reading of an image header's section table.
#include "engine/util/FlashImageLayout.h"

#include <algorithm>

#include "engine/util/MessageFormat.h"

namespace image {

std::size_t maxSections(const Layout& layout)
{
    // The model code of a "PXA" header lies between its bitmap and its offset table.
    const std::size_t afterBitmap =
        layout.updateBitmapOffset < kModelCodeOffset && kModelCodeOffset < layout.offsetTableOffset
            ? kModelCodeOffset
            : layout.offsetTableOffset;
    return std::min({(layout.updateBitmapOffset - kCrc16ListOffset) / 2,
                     (afterBitmap - layout.updateBitmapOffset) * 8,
                     (layout.crc32ListOffset - layout.offsetTableOffset) / 4 - 1,
                     (layout.headerCrcOffset - layout.crc32ListOffset) / 4});
}

std::string readSectionTable(const std::uint8_t* bytes, std::size_t size, const Layout& layout,
                             SectionTable& table)
{
    table = SectionTable{};
    if (bytes == nullptr || !fits(size, kLengthOffset, 2))
        return formatText("header of %u bytes ends before the section list length at 0x%X",
                          static_cast<unsigned>(size), static_cast<unsigned>(kLengthOffset));
    table.lengthField = readLe16(bytes + kLengthOffset);
    const std::size_t count = table.lengthField / 2U;
    if (count == 0)
        return "the header declares no section";
    if (count > maxSections(layout))
        return formatText("%u sections do not fit the lists of the header, which hold at most %u",
                          static_cast<unsigned>(count), static_cast<unsigned>(maxSections(layout)));

    struct Area {
        const char* what;
        std::size_t offset;
        std::size_t length;
    };
    const Area areas[] = {
        {"section CRC-16 list", kCrc16ListOffset, 2 * count},
        {"update bitmap", layout.updateBitmapOffset, (count + 7) / 8},
        {"section offset table", layout.offsetTableOffset, 4 * count + 4},
    };
    for (const Area& a : areas) {
        if (!fits(size, a.offset, a.length))
            return formatText("%u sections need the %s at 0x%X..0x%X, past the %u bytes of the header",
                              static_cast<unsigned>(count), a.what, static_cast<unsigned>(a.offset),
                              static_cast<unsigned>(a.offset + a.length - 1), static_cast<unsigned>(size));
    }

    // The parsers never use the CRC-32 list, so a CRC table section read from the scanner
    // that stops before it is still a valid header.
    table.hasCrc32List = fits(size, layout.crc32ListOffset, 4 * count);
    table.sections.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        Section& s = table.sections[i];
        s.crc16 = readLe16(bytes + kCrc16ListOffset + 2 * i);
        s.update = (bytes[layout.updateBitmapOffset + i / 8] & (0x80U >> (i % 8))) != 0;
        s.offset = readLe32(bytes + layout.offsetTableOffset + 4 * i);
        if (table.hasCrc32List)
            s.crc32 = readLe32(bytes + layout.crc32ListOffset + 4 * i);
    }
    table.endOffset = readLe32(bytes + layout.offsetTableOffset + 4 * count);

    // A section whose successor starts at offset 0 keeps size 0, as the system has always
    // read such tables. A successor that starts before it, or an end before the last
    // section, would give a size that wraps around 32 bits: refuse the table instead.
    for (std::size_t i = 1; i < count; ++i) {
        const std::uint32_t next = table.sections[i].offset;
        if (next == 0)
            continue;
        const std::uint32_t start = table.sections[i - 1].offset;
        if (next < start)
            return formatText("section %u starts at 0x%X, before section %u at 0x%X",
                              static_cast<unsigned>(i), next, static_cast<unsigned>(i - 1), start);
        table.sections[i - 1].size = next - start;
    }
    Section& last = table.sections.back();
    if (table.endOffset < last.offset)
        return formatText("end offset 0x%X lies before the last section at 0x%X", table.endOffset, last.offset);
    last.size = table.endOffset - last.offset;
    return {};
}

std::string checkSectionsInside(const SectionTable& table, std::size_t size)
{
    for (std::size_t i = 0; i < table.sections.size(); ++i) {
        const Section& s = table.sections[i];
        if (!fits(size, s.offset, s.size))
            return formatText("section %u (0x%X, %u bytes) runs past the end of the %u-byte file",
                              static_cast<unsigned>(i), s.offset, s.size, static_cast<unsigned>(size));
    }
    return {};
}

} // namespace image
