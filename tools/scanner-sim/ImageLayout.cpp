// Image header layout: field offsets per processor family, as the tool's image parser
// reads them.
#include "ImageLayout.h"

#include <algorithm>
#include <cstring>

#include "SimCrc.h"
#include "engine/MakerIds.h"

namespace sim {

namespace {

struct FamilyLayout {
    std::size_t bitmap;
    std::size_t offsets;
    std::size_t crc32List;
    std::size_t headerCrc;   // big-endian CRC-16 of the bytes before it
};

constexpr std::size_t kMarker = 0x10D;
constexpr std::size_t kCrcListLength = 0x110;
constexpr std::size_t kCrcList = 0x112;
constexpr std::size_t kModelCode = 0x40C;
constexpr std::size_t kBinSecondBlockCrc = 0xFFFE;  // CRC-16 of 0x8000..0xFFFD, Bin only

constexpr FamilyLayout kBinLayout{0x230, 0x240, 0x3A0, 0x3FFE};
constexpr FamilyLayout kPxaLayout{0x310, 0x410, 0x910, 0x7FFE};

const FamilyLayout& layoutOf(ImageFamily family)
{
    return family == ImageFamily::Pxa ? kPxaLayout : kBinLayout;
}

std::uint32_t readLe32(const std::vector<std::uint8_t>& b, std::size_t at)
{
    return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
           (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

void writeLe16(std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v)
{
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

void writeBe16(std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v)
{
    b[at] = static_cast<std::uint8_t>(v >> 8);
    b[at + 1] = static_cast<std::uint8_t>(v);
}

void writeLe32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

} // namespace

ImageFamily familyForFlashMap(const std::string& flashMap)
{
    return flashMap == "01" || flashMap == "02" || flashMap == "03" ? ImageFamily::Pxa : ImageFamily::Bin;
}

std::string modelCodeForFlashMap(const std::string& flashMap)
{
    if (flashMap == "01")
        return maker::kModelB;
    if (flashMap == "02")
        return maker::kModelC;
    if (flashMap == "03")
        return maker::kModelD;
    return maker::kModelA;
}

bool sectionsFromImage(const std::vector<std::uint8_t>& image,
                       std::vector<std::vector<std::uint8_t>>* sections, std::string* error)
{
    if (image.size() < kCrcList) {
        *error = "image too short for a header";
        return false;
    }
    const ImageFamily family =
        std::memcmp(image.data() + kMarker, "PXA", 3) == 0 ? ImageFamily::Pxa : ImageFamily::Bin;
    const FamilyLayout& layout = layoutOf(family);
    const std::size_t count = (image[kCrcListLength] | (image[kCrcListLength + 1] << 8)) / 2;
    if (count == 0) {
        *error = "image has no sections";
        return false;
    }
    if (layout.offsets + 4 * (count + 1) > image.size()) {
        *error = "section table runs past the end of the image";
        return false;
    }
    std::vector<std::uint32_t> offsets;
    for (std::size_t i = 0; i <= count; ++i)
        offsets.push_back(readLe32(image, layout.offsets + 4 * i));
    if (offsets[0] != 0) {
        *error = "section 0 does not start at offset 0";
        return false;
    }
    for (std::size_t i = 1; i <= count; ++i) {
        if (offsets[i] <= offsets[i - 1] || offsets[i] > image.size()) {
            *error = "section " + std::to_string(i - 1) + " has a bad start or end offset";
            return false;
        }
    }
    sections->clear();
    for (std::size_t i = 0; i < count; ++i)
        sections->emplace_back(image.begin() + offsets[i], image.begin() + offsets[i + 1]);
    return true;
}

std::vector<std::uint8_t> buildImage(ImageFamily family, const std::string& modelCode,
                                     const std::vector<std::vector<std::uint8_t>>& sections)
{
    std::vector<std::uint8_t> image;
    std::vector<std::uint32_t> offsets;
    for (const auto& s : sections) {
        offsets.push_back(static_cast<std::uint32_t>(image.size()));
        image.insert(image.end(), s.begin(), s.end());
    }
    offsets.push_back(static_cast<std::uint32_t>(image.size()));
    const FamilyLayout& layout = layoutOf(family);
    const std::size_t n = sections.size();
    if (image.size() < layout.headerCrc + 2 || image.size() < layout.crc32List + 4 * n)
        return {};

    std::memcpy(image.data() + kMarker, family == ImageFamily::Pxa ? "PXA" : "BIN", 3);
    writeLe16(image, kCrcListLength, static_cast<std::uint16_t>(2 * n));
    std::fill(image.begin() + static_cast<long>(layout.bitmap),
              image.begin() + static_cast<long>(layout.bitmap + (n + 7) / 8), 0);
    for (std::size_t i = 0; i < n; ++i) {
        image[layout.bitmap + i / 8] |= static_cast<std::uint8_t>(0x80 >> (i % 8));
        // Sections 0 and 1 hold the tables themselves; their entries stay 0 as in a
        // file written by a read-back.
        const bool tableSection = i < 2;
        const auto& s = sections[i];
        writeLe16(image, kCrcList + 2 * i, tableSection ? 0 : crc16(s.data(), s.size()));
        writeLe32(image, layout.crc32List + 4 * i, tableSection ? 0 : crc32(s.data(), s.size()));
    }
    for (std::size_t i = 0; i <= n; ++i)
        writeLe32(image, layout.offsets + 4 * i, offsets[i]);
    if (family == ImageFamily::Pxa)
        std::memcpy(image.data() + kModelCode, modelCode.c_str(), std::min<std::size_t>(4, modelCode.size()));
    writeBe16(image, layout.headerCrc, crc16(image.data(), layout.headerCrc));
    if (family == ImageFamily::Bin && image.size() >= kBinSecondBlockCrc + 2)
        writeBe16(image, kBinSecondBlockCrc, crc16(image.data() + 0x8000, kBinSecondBlockCrc - 0x8000));
    writeLe16(image, image.size() - 2, crc16(image.data(), image.size() - 2));
    return image;
}

std::vector<std::vector<std::uint8_t>> defaultFlash(const std::string& flashMap, std::uint8_t eraseByte)
{
    constexpr std::size_t kSizes[] = {0x8000, 0x8000, 0x4000, 0x4000};
    std::vector<std::vector<std::uint8_t>> sections;
    for (std::size_t i = 0; i < std::size(kSizes); ++i) {
        std::vector<std::uint8_t> s(kSizes[i], eraseByte);
        // Code in the first three quarters, blank flash after it, so that a download
        // leaves out the tail.
        const std::size_t used = kSizes[i] * 3 / 4;
        for (std::size_t j = 0; j < used; ++j)
            s[j] = static_cast<std::uint8_t>((j * 7 + (j >> 8) * 3 + i * 0x35 + 1) & 0xFF);
        if (s[used - 1] == eraseByte)
            s[used - 1] ^= 0x01;
        sections.push_back(std::move(s));
    }
    const ImageFamily family = familyForFlashMap(flashMap);
    // The header block is part of section 0: clear it before the fields go in.
    const std::size_t headerEnd = family == ImageFamily::Pxa ? 0x8000 : 0x4000;
    std::fill(sections[0].begin(), sections[0].begin() + static_cast<long>(headerEnd), 0);
    const std::vector<std::uint8_t> image = buildImage(family, modelCodeForFlashMap(flashMap), sections);
    std::vector<std::vector<std::uint8_t>> cut;
    std::string error;
    sectionsFromImage(image, &cut, &error);
    return cut;
}

} // namespace sim
