// The scanner's flash as an image file: the default image it makes, seeding from an
// image's section table, and the flash it writes out.
#include <algorithm>
#include <cstring>
#include <string>

#include "SimCrc.h"
#include "SimHarness.h"

namespace {

std::uint32_t le32(const Bytes& b, std::size_t at)
{
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

bool trailingCrcHolds(const Bytes& image)
{
    const std::uint16_t stored = static_cast<std::uint16_t>(image[image.size() - 2] | (image[image.size() - 1] << 8));
    return sim::crc16(image.data(), image.size() - 2) == stored;
}

void putLe(Bytes& b, std::size_t at, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        b[at + static_cast<std::size_t>(i)] = static_cast<unsigned char>(value >> (8 * i));
}

void putBe16(Bytes& b, std::size_t at, std::uint16_t value)
{
    b[at] = static_cast<unsigned char>(value >> 8);
    b[at + 1] = static_cast<unsigned char>(value);
}

// What the tool's flash read-back writes into a pulled file, written here from the
// description of the image layout: the block CRC at 0xFFFE ("BIN"), CRC-16 entries 0 and
// 1 zero, CRC-32 entries 0 and 1 over the two 32 KiB blocks, entries from 2 on over the
// section sizes counted on from 0x6000 ("BIN") or 0x10000 ("PXA") and cut at the end of
// the file, the list length ("BIN"), the header CRC and the trailer.
Bytes rewrittenAsPulled(Bytes file)
{
    const bool pxa = std::memcmp(file.data() + 0x10D, "PXA", 3) == 0;
    const std::size_t n = (file[0x110] | (file[0x111] << 8)) / 2;
    const std::size_t offsets = pxa ? 0x410 : 0x240;
    const std::size_t list32 = pxa ? 0x910 : 0x3A0;
    const std::size_t headerCrc = pxa ? 0x7FFE : 0x3FFE;
    const std::size_t size = file.size();
    if (!pxa)
        putBe16(file, 0xFFFE, sim::crc16(file.data() + 0x8000, 0xFFFE - 0x8000));
    std::vector<std::uint16_t> crc16s(n, 0);
    std::vector<std::uint32_t> crc32s(n, 0);
    crc32s[0] = sim::crc32(file.data(), 0x8000);
    crc32s[1] = sim::crc32(file.data() + 0x8000, 0x8000);
    std::size_t p = pxa ? 0x10000 : 0x6000;
    for (std::size_t i = 2; i < n && p < size; ++i) {
        const std::size_t length = std::min<std::size_t>(le32(file, offsets + 4 * (i + 1)) - le32(file, offsets + 4 * i),
                                                          size - p);
        crc16s[i] = sim::crc16(file.data() + p, length);
        crc32s[i] = sim::crc32(file.data() + p, length);
        p += length;
    }
    if (!pxa)
        file[0x110] = static_cast<unsigned char>(2 * n);
    for (std::size_t i = 0; i < n; ++i) {
        putLe(file, 0x112 + 2 * i, crc16s[i], 2);
        putLe(file, list32 + 4 * i, crc32s[i], 4);
    }
    putBe16(file, headerCrc, sim::crc16(file.data(), headerCrc));
    putLe(file, size - 2, sim::crc16(file.data(), size - 2), 2);
    return file;
}

TEST(SimImageTest, DefaultImagesHaveTheFamilysHeader)
{
    struct Case {
        const char* ids;
        const char* marker;
        std::size_t offsets;
        std::size_t headerCrc;
        const char* model;  // nullptr: no model code field
    };
    const Case cases[] = {
        {"0000010180", "BIN", 0x240, 0x3FFE, nullptr},
        {"0100010180", "PXA", 0x410, 0x7FFE, "K8B2"},
        {"0300010180", "PXA", 0x410, 0x7FFE, "K8D4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ids);
        SimHarness dir;
        ASSERT_EQ(SimHarness::runToEnd({"--ids", c.ids, "--make-image", dir.path("image.bin")}), 0);
        const Bytes image = readBytes(dir.path("image.bin"));
        // Flash map 01 files carry their trailer after the last section.
        const bool trailerAfter = std::string(c.ids).rfind("01", 0) == 0;
        ASSERT_EQ(image.size(), trailerAfter ? 0x19002u : 0x19000u);
        EXPECT_EQ(std::memcmp(image.data() + 0x10D, c.marker, 3), 0);
        EXPECT_EQ(image[0x110], 10);  // five sections
        const std::uint32_t expected[] = {0, 0x8000, 0x10000, 0x14000, 0x18000, 0x19000};
        for (std::size_t i = 0; i < std::size(expected); ++i)
            EXPECT_EQ(le32(image, c.offsets + 4 * i), expected[i]);
        if (c.model != nullptr) {
            EXPECT_EQ(std::memcmp(image.data() + 0x40C, c.model, 4), 0);
        }
        const std::uint16_t headerCrc = static_cast<std::uint16_t>((image[c.headerCrc] << 8) | image[c.headerCrc + 1]);
        EXPECT_EQ(sim::crc16(image.data(), c.headerCrc), headerCrc);
        EXPECT_TRUE(trailingCrcHolds(image));
        // Sections end in blank flash that a download leaves out.
        EXPECT_EQ(image[0x13FFF], 0xFF);
        EXPECT_EQ(image[0x18FFD], 0xFF);
    }
}

// The default image is what a read-back of the scanner's flash writes, CRC fields and
// all, so that a pulled flash pushed back has no section to rewrite. Some of those CRCs
// cover themselves (entry 0 of the CRC-32 list lies in the block it is the CRC of, and a
// "PXA" trailer in the last section's listed range), which a plain build gets wrong.
TEST(SimImageTest, DefaultImageIsTheFileAReadBackWrites)
{
    const std::vector<std::string> cases[] = {
        {"--ids", "0000010180"},
        {"--ids", "0000010180", "--erase-byte", "00"},
        {"--ids", "0100010180"},
        {"--ids", "0200010180"},
        {"--ids", "0300010180"},
        {"--ids", "0300010180", "--erase-byte", "A5"},
    };
    for (const auto& options : cases) {
        SCOPED_TRACE(options[1] + (options.size() > 2 ? " erase byte " + options[3] : ""));
        SimHarness dir;
        std::vector<std::string> args = options;
        args.insert(args.end(), {"--make-image", dir.path("image.bin")});
        ASSERT_EQ(SimHarness::runToEnd(args), 0);
        const Bytes image = readBytes(dir.path("image.bin"));
        ASSERT_GE(image.size(), 0x19000u);
        const Bytes pulled = rewrittenAsPulled(image);
        ASSERT_EQ(pulled.size(), image.size());
        std::vector<std::size_t> differences;
        for (std::size_t i = 0; i < image.size() && differences.size() < 8; ++i)
            if (pulled[i] != image[i])
                differences.push_back(i);
        EXPECT_TRUE(differences.empty()) << "first differing offset 0x" << std::hex << differences.front();
        EXPECT_TRUE(trailingCrcHolds(image));
        // The lists are not empty: the entries of sections 2 on are CRCs of their data.
        EXPECT_NE(le32(image, (image[0x10D] == 'P' ? 0x910 : 0x3A0) + 8), 0u);
    }
}

TEST(SimImageTest, ImageSeedsTheSectionsAndTheFlashIsWrittenOutOnExit)
{
    SimHarness sim;
    ASSERT_EQ(SimHarness::runToEnd({"--make-image", sim.path("base.bin")}), 0);
    Bytes image = readBytes(sim.path("base.bin"));
    ASSERT_EQ(image.size(), 0x19000u);
    // A newer image: section 2 changed.
    for (std::size_t i = 0x10000; i < 0x10100; ++i)
        image[i] = static_cast<unsigned char>(i * 3);
    ASSERT_TRUE(writeBytes(sim.path("newer.bin"), image));
    ASSERT_TRUE(sim.start({"--image", sim.path("newer.bin"), "--start-in-flash-mode", "--dump-image",
                           sim.path("flash.bin"), "--dump-dir", sim.dir()}));
    char expected[8];
    std::snprintf(expected, sizeof expected, "01%04X", sim::crc16(image.data() + 0x10000, 0x4000));
    EXPECT_EQ(sim.exchange("0U#02", 2), "01");
    EXPECT_EQ(sim.exchange("0U$", 6), expected);
    EXPECT_EQ(sim.exchange("0U#04", 2), "01");
    EXPECT_EQ(sim.exchange("0U#05", 2), "02");  // the image has five sections
    ASSERT_EQ(sim.stop(), 0);
    EXPECT_EQ(readBytes(sim.path("flash.bin")), image);
    EXPECT_EQ(readBytes(sim.path("section-02.bin")), Bytes(image.begin() + 0x10000, image.begin() + 0x14000));
}

TEST(SimImageTest, ImagesWithoutAUsableSectionTableAreRefused)
{
    SimHarness dir;
    ASSERT_EQ(SimHarness::runToEnd({"--make-image", dir.path("good.bin")}), 0);
    const Bytes good = readBytes(dir.path("good.bin"));
    struct Case {
        const char* what;
        std::size_t at;
        unsigned char value;
        std::size_t size;
    };
    const Case cases[] = {
        {"too short for a header", 0, 0, 0x100},
        {"no sections", 0x110, 0, good.size()},
        {"section table past the end", 0x110, 0xFF, 0x300},
        {"a later section starting at 0", 0x24A, 0x00, good.size()},
        {"an offset past the end", 0x247, 0x01, good.size()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes bad(good.begin(), good.begin() + static_cast<long>(c.size));
        if (c.at != 0)
            bad[c.at] = c.value;
        ASSERT_TRUE(writeBytes(dir.path("bad.bin"), bad));
        EXPECT_EQ(SimHarness::runToEnd({"--image", dir.path("bad.bin"), "--make-image", dir.path("out.bin")}), 2);
    }
    EXPECT_EQ(SimHarness::runToEnd({"--image", dir.path("missing.bin"), "--make-image", dir.path("out.bin")}), 2);
}

} // namespace
