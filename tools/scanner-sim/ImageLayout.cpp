// Image header layout: field offsets per processor family, as the tool's image parser
// reads them.
#include "ImageLayout.h"

#include <algorithm>
#include <cstring>

#include "SimCrc.h"
#include "maker/MakerIds.h"

namespace sim {

namespace {

struct FamilyLayout {
    std::size_t bitmap;
    std::size_t offsets;
    std::size_t crc32List;
    std::size_t headerCrc;    // big-endian CRC-16 of the bytes before it
    std::size_t firstListed;  // where the CRC list's ranges of sections 2 on begin
};

constexpr std::size_t kMarker = 0x10D;
constexpr std::size_t kCrcListLength = 0x110;
constexpr std::size_t kCrcList = 0x112;
constexpr std::size_t kModelCode = 0x40C;
constexpr std::size_t kBinSecondBlockCrc = 0xFFFE;  // CRC-16 of 0x8000..0xFFFD, Bin only

constexpr FamilyLayout kBinLayout{0x230, 0x240, 0x3A0, 0x3FFE, 0x6000};
constexpr FamilyLayout kPxaLayout{0x310, 0x410, 0x910, 0x7FFE, 0x10000};

// The first two entries of the CRC-32 list are over the two 32 KiB blocks of the file.
constexpr std::size_t kBlock = 0x8000;
// Bytes that balance the CRC-32 of block 0, which covers its own list entry and the
// header CRC: in a "BIN" image between the header block and 0x6000, where no other CRC
// looks; in a "PXA" image, whose header fills block 0, just before the header CRC, with
// two bytes after them that are changed while no balance is found.
constexpr std::size_t kBinBlock0Balance = 0x5FF8;
constexpr std::size_t kPxaBlock0Balance = 0x7FF8;
// Bytes at the start of block 1 of a "PXA" image that hold the CRC-32 of block 1 at its
// list entry (four bytes) and bring the file's CRC-16 register to kBlock1Crc16 (two).
constexpr std::size_t kBlock1Balance = 6;
constexpr std::uint16_t kBlock1Crc16 = 0;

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

// Makes entry 0 of the CRC-32 list the CRC-32 of block 0, which holds that entry and the
// header CRC: the entry keeps the value it has, the header CRC is set, and the balance
// bytes take the block's CRC-32 there. False when no balance was found (not seen).
bool balanceBlock0(std::vector<std::uint8_t>& image, ImageFamily family)
{
    const FamilyLayout& layout = layoutOf(family);
    const std::uint32_t entry = readLe32(image, layout.crc32List);
    if (family == ImageFamily::Bin) {
        writeBe16(image, layout.headerCrc, crc16(image.data(), layout.headerCrc));
        const std::size_t after = kBinBlock0Balance + 4;
        const std::uint32_t before = crc32(image.data(), kBinBlock0Balance);
        const auto bytes = crc32Bridge(before, crc32Unwind(entry, image.data() + after, kBlock - after));
        std::copy(bytes.begin(), bytes.end(), image.begin() + static_cast<long>(kBinBlock0Balance));
        return true;
    }
    // "PXA": the balance bytes are under the header CRC too. For each header CRC h, the
    // balance that gives the CRC-32 is computed, and kept when the header CRC comes out h.
    for (unsigned spare = 0; spare < 256; ++spare) {
        image[kPxaBlock0Balance + 4] = static_cast<std::uint8_t>(spare);
        const std::uint32_t before32 = crc32(image.data(), kPxaBlock0Balance);
        const std::uint16_t before16 = crc16(image.data(), kPxaBlock0Balance);
        for (std::uint32_t h = 0; h <= 0xFFFF; ++h) {
            const std::uint8_t tail[4] = {image[kPxaBlock0Balance + 4], image[kPxaBlock0Balance + 5],
                                          static_cast<std::uint8_t>(h >> 8), static_cast<std::uint8_t>(h)};
            const auto bytes = crc32Bridge(before32, crc32Unwind(entry, tail, 4));
            if (crc16(tail, 2, crc16(bytes.data(), 4, before16)) != h)
                continue;
            std::copy(bytes.begin(), bytes.end(), image.begin() + static_cast<long>(kPxaBlock0Balance));
            writeBe16(image, layout.headerCrc, static_cast<std::uint16_t>(h));
            return true;
        }
    }
    return false;
}

// Sets the balance bytes at the start of block 1 of a "PXA" image: the CRC-32 of block 1
// becomes its list entry and the file's CRC-16 register after them kBlock1Crc16, whatever
// the header before them holds. False when this list entry has no such balance.
bool balanceBlock1(std::vector<std::uint8_t>& image)
{
    const std::uint32_t entry = readLe32(image, kPxaLayout.crc32List + 4);
    const std::uint16_t header16 = crc16(image.data(), kBlock);
    const std::size_t rest = kBlock + kBlock1Balance;
    const std::uint32_t afterBalance = crc32Unwind(entry, image.data() + rest, 2 * kBlock - rest);
    for (std::uint32_t c = 0; c <= 0xFFFF; ++c) {
        const std::uint8_t last[2] = {static_cast<std::uint8_t>(c >> 8), static_cast<std::uint8_t>(c)};
        const auto first = crc32Bridge(0, crc32Unwind(afterBalance, last, 2));
        if (crc16(last, 2, crc16(first.data(), 4, header16)) != kBlock1Crc16)
            continue;
        std::copy(first.begin(), first.end(), image.begin() + static_cast<long>(kBlock));
        image[kBlock + 4] = last[0];
        image[kBlock + 5] = last[1];
        return true;
    }
    return false;
}

} // namespace

bool trailerFollowsSections(const std::string& flashMap)
{
    return flashMap == "01";
}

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
                                     const std::vector<std::vector<std::uint8_t>>& sections,
                                     bool trailerAfterSections)
{
    std::vector<std::uint8_t> image;
    std::vector<std::uint32_t> offsets;
    for (const auto& s : sections) {
        offsets.push_back(static_cast<std::uint32_t>(image.size()));
        image.insert(image.end(), s.begin(), s.end());
    }
    offsets.push_back(static_cast<std::uint32_t>(image.size()));
    if (trailerAfterSections)
        image.resize(image.size() + 2);
    const FamilyLayout& layout = layoutOf(family);
    const std::size_t n = sections.size();
    if (n < 2 || sections[0].size() < kBlock || image.size() < 2 * kBlock + 2 ||
        kCrcList + 2 * n > layout.headerCrc || layout.crc32List + 4 * n > layout.headerCrc)
        return {};

    std::memcpy(image.data() + kMarker, family == ImageFamily::Pxa ? "PXA" : "BIN", 3);
    writeLe16(image, kCrcListLength, static_cast<std::uint16_t>(2 * n));
    std::fill(image.begin() + static_cast<long>(layout.bitmap),
              image.begin() + static_cast<long>(layout.bitmap + (n + 7) / 8), 0);
    for (std::size_t i = 0; i < n; ++i)
        image[layout.bitmap + i / 8] |= static_cast<std::uint8_t>(0x80 >> (i % 8));
    for (std::size_t i = 0; i <= n; ++i)
        writeLe32(image, layout.offsets + 4 * i, offsets[i]);
    if (family == ImageFamily::Pxa)
        std::memcpy(image.data() + kModelCode, modelCode.c_str(), std::min<std::size_t>(4, modelCode.size()));
    if (family == ImageFamily::Bin)
        writeBe16(image, kBinSecondBlockCrc, crc16(image.data() + kBlock, kBinSecondBlockCrc - kBlock));

    // The ranges of list entries 2 on, cut as a read-back cuts them.
    const std::size_t size = image.size();
    std::vector<std::pair<std::size_t, std::size_t>> listed;
    std::size_t p = layout.firstListed;
    for (std::size_t i = 2; i < n && p < size; ++i) {
        const std::size_t length = std::min(sections[i].size(), size - p);
        listed.emplace_back(p, length);
        p += length;
    }
    // A "PXA" file whose trailing CRC lies in its last section: that section's list
    // entries cover the trailer, which covers the lists. Fixing the register of the
    // trailer's CRC-16 at the start of block 1 makes the trailer known before the lists.
    const bool listsCoverTrailer = p > size - 2;
    if (listsCoverTrailer && layout.firstListed < 2 * kBlock)
        return {};  // block 1 is listed itself: no place to balance it
    if (listsCoverTrailer) {
        const std::uint16_t trailer =
            crc16(image.data() + kBlock + kBlock1Balance, size - 2 - kBlock - kBlock1Balance, kBlock1Crc16);
        writeLe16(image, size - 2, trailer);
    }
    for (std::size_t i = 2; i < n; ++i) {
        const auto [from, length] = i - 2 < listed.size() ? listed[i - 2] : std::make_pair(std::size_t{0}, std::size_t{0});
        writeLe16(image, kCrcList + 2 * i, length == 0 ? 0 : crc16(image.data() + from, length));
        writeLe32(image, layout.crc32List + 4 * i, length == 0 ? 0 : crc32(image.data() + from, length));
    }
    writeLe16(image, kCrcList, 0);
    writeLe16(image, kCrcList + 2, 0);
    writeLe32(image, layout.crc32List + 4, crc32(image.data() + kBlock, kBlock));
    // Any value will do for entry 0, which the balance bytes then make true; the block's
    // CRC-32 as it stands looks like one.
    writeLe32(image, layout.crc32List, crc32(image.data(), kBlock));

    for (std::uint32_t attempt = 0; attempt < 64; ++attempt) {
        if (!balanceBlock0(image, family))
            return {};
        if (!listsCoverTrailer)
            break;
        if (balanceBlock1(image))
            return image;
        // Block 1 found no balance for this CRC-32 of it: name another and try again.
        writeLe32(image, layout.crc32List + 4, crc32(image.data() + kBlock, kBlock) + attempt + 1);
    }
    if (listsCoverTrailer)
        return {};
    writeLe16(image, size - 2, crc16(image.data(), size - 2));
    return image;
}

std::vector<std::uint8_t> imageFileOfFlash(std::vector<std::uint8_t> flash, const std::string& flashMap)
{
    if (trailerFollowsSections(flashMap) && !flash.empty()) {
        const std::uint16_t trailer = crc16(flash.data(), flash.size());
        flash.push_back(static_cast<std::uint8_t>(trailer));
        flash.push_back(static_cast<std::uint8_t>(trailer >> 8));
    }
    return flash;
}

std::vector<std::vector<std::uint8_t>> defaultFlash(const std::string& flashMap, std::uint8_t eraseByte)
{
    constexpr std::size_t kSizes[] = {0x8000, 0x8000, 0x4000, 0x4000, 0x1000};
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
    const std::vector<std::uint8_t> image =
        buildImage(family, modelCodeForFlashMap(flashMap), sections, trailerFollowsSections(flashMap));
    std::vector<std::vector<std::uint8_t>> cut;
    std::string error;
    sectionsFromImage(image, &cut, &error);
    return cut;
}

} // namespace sim
