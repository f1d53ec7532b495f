// The byte layout of a firmware image file and a bounds-checked reader of its section
// table, shared by the image parsers of CScanUtility and the image inspection tool.
//
// Image files come from disk or from the scanner and are untrusted: every read here is
// checked against the size of the buffer, and a header that points outside it is reported
// as malformed instead of being followed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace image {

inline constexpr std::size_t kMarkerOffset = 0x10D;
inline constexpr std::size_t kMarkerSize = 3;
inline constexpr std::size_t kLengthOffset = 0x110;
inline constexpr std::size_t kCrc16ListOffset = 0x112;
inline constexpr std::size_t kModelCodeOffset = 0x40C; // "PXA" images only
inline constexpr std::size_t kModelCodeSize = 4;
// "BIN" images carry a second CRC-16 over their second 32 KiB block.
inline constexpr std::size_t kBinSecondBlockStart = 0x8000;
inline constexpr std::size_t kBinSecondBlockCrcOffset = 0xFFFE;

// Where the family-dependent tables lie.
struct Layout {
    const char* marker;
    std::size_t updateBitmapOffset;
    std::size_t offsetTableOffset;
    std::size_t crc32ListOffset;
    std::size_t headerCrcOffset; // CRC-16 of the bytes before it, big-endian
    std::size_t firstPulledSectionStart; // where updateCrcTable starts section 2
};
inline constexpr Layout kBinLayout{"BIN", 0x230, 0x240, 0x3A0, 0x3FFE, 0x6000};
inline constexpr Layout kPxaLayout{"PXA", 0x310, 0x410, 0x910, 0x7FFE, 0x10000};

inline const Layout& layoutFor(bool intel)
{
    return intel ? kPxaLayout : kBinLayout;
}

struct Section {
    std::uint16_t crc16 = 0;
    bool update = false;
    std::uint32_t offset = 0;
    // 0 when the header leaves it unset (the next section starts at offset 0).
    std::uint32_t size = 0;
    std::uint32_t crc32 = 0;
};

struct SectionTable {
    std::uint16_t lengthField = 0; // bytes of the CRC-16 list; sections = lengthField / 2
    std::vector<Section> sections;
    std::uint32_t endOffset = 0;
    bool hasCrc32List = false; // the CRC-32 list lies inside the header that was read
};

// Little-endian and big-endian reads; the caller has checked the bounds.
inline std::uint16_t readLe16(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t readLe32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline std::uint16_t readBe16(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

// True when [offset, offset + length) lies inside a buffer of size bytes.
inline bool fits(std::size_t size, std::size_t offset, std::size_t length)
{
    return offset <= size && length <= size - offset;
}

// The most sections a header of this layout can describe. Its lists lie at fixed offsets,
// so each must end before the next begins: the CRC-16 list before the update bitmap, the
// bitmap before the model code or the offset table, the offset table (with its end
// offset) before the CRC-32 list, and that list before the header CRC. A header that
// declares more has lists lying over one another: its offsets would be read from CRC
// bytes, and a CRC table rewrite would write CRCs over its offsets.
std::size_t maxSections(const Layout& layout);

// Reads the section table (length field, CRC-16 list, update bitmap, offsets with sizes,
// and the CRC-32 list when the header reaches it) of a header laid out as layout says.
// Sizes are derived as the image parser derives them: offset(i + 1) - offset(i) where
// offset(i + 1) is not 0, and end - offset(n - 1) for the last one. Returns an empty text on
// success, else why the header cannot be read.
std::string readSectionTable(const std::uint8_t* bytes, std::size_t size, const Layout& layout,
                             SectionTable& table);

// Checks that every section of a table read from a whole image file lies inside the file
// (size bytes); an empty text when they do.
std::string checkSectionsInside(const SectionTable& table, std::size_t size);

} // namespace image
