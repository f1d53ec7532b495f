// The scanner's flash as an image file: the default image it makes, seeding from an
// image's section table, and the flash it writes out.
#include <cstring>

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
        const Bytes image = readWholeFile(dir.path("image.bin"));
        ASSERT_EQ(image.size(), 0x18000u);
        EXPECT_EQ(std::memcmp(image.data() + 0x10D, c.marker, 3), 0);
        EXPECT_EQ(image[0x110], 8);  // four sections
        const std::uint32_t expected[] = {0, 0x8000, 0x10000, 0x14000, 0x18000};
        for (std::size_t i = 0; i < 5; ++i)
            EXPECT_EQ(le32(image, c.offsets + 4 * i), expected[i]);
        if (c.model != nullptr) {
            EXPECT_EQ(std::memcmp(image.data() + 0x40C, c.model, 4), 0);
        }
        const std::uint16_t headerCrc = static_cast<std::uint16_t>((image[c.headerCrc] << 8) | image[c.headerCrc + 1]);
        EXPECT_EQ(sim::crc16(image.data(), c.headerCrc), headerCrc);
        EXPECT_TRUE(trailingCrcHolds(image));
        // Sections end in blank flash that a download leaves out.
        EXPECT_EQ(image[0x13FFF], 0xFF);
    }
}

TEST(SimImageTest, ImageSeedsTheSectionsAndTheFlashIsWrittenOutOnExit)
{
    SimHarness sim;
    ASSERT_EQ(SimHarness::runToEnd({"--make-image", sim.path("base.bin")}), 0);
    Bytes image = readWholeFile(sim.path("base.bin"));
    ASSERT_EQ(image.size(), 0x18000u);
    // A newer image: section 2 changed.
    for (std::size_t i = 0x10000; i < 0x10100; ++i)
        image[i] = static_cast<unsigned char>(i * 3);
    {
        std::ofstream out(sim.path("newer.bin"), std::ios::binary);
        out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    }
    ASSERT_TRUE(sim.start({"--image", sim.path("newer.bin"), "--start-in-flash-mode", "--dump-image",
                           sim.path("flash.bin"), "--dump-dir", sim.dir()}));
    char expected[8];
    std::snprintf(expected, sizeof expected, "01%04X", sim::crc16(image.data() + 0x10000, 0x4000));
    EXPECT_EQ(sim.exchange("0U#02", 2), "01");
    EXPECT_EQ(sim.exchange("0U$", 6), expected);
    EXPECT_EQ(sim.exchange("0U#04", 2), "02");  // the image has four sections
    ASSERT_EQ(sim.stop(), 0);
    EXPECT_EQ(readWholeFile(sim.path("flash.bin")), image);
    EXPECT_EQ(readWholeFile(sim.path("section-02.bin")), Bytes(image.begin() + 0x10000, image.begin() + 0x14000));
}

TEST(SimImageTest, ImagesWithoutAUsableSectionTableAreRefused)
{
    SimHarness dir;
    ASSERT_EQ(SimHarness::runToEnd({"--make-image", dir.path("good.bin")}), 0);
    const Bytes good = readWholeFile(dir.path("good.bin"));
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
        {
            std::ofstream out(dir.path("bad.bin"), std::ios::binary);
            out.write(reinterpret_cast<const char*>(bad.data()), static_cast<std::streamsize>(bad.size()));
        }
        EXPECT_EQ(SimHarness::runToEnd({"--image", dir.path("bad.bin"), "--make-image", dir.path("out.bin")}), 2);
    }
    EXPECT_EQ(SimHarness::runToEnd({"--image", dir.path("missing.bin"), "--make-image", dir.path("out.bin")}), 2);
}

} // namespace
