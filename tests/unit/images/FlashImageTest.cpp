// Image files: section table parsing into the configuration, the target check, the
// whole-file CRC check and the CRC table rewrite of a pulled image. The images are built
// by ImageBuilder and checked against the reference CRCs, never against the engine's own.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <random>

#include "engine/Result.h"
#include "support/TempPrefix.h"
#include "ImageBuilder.h"
#include "ReferenceCrc.h"
#include "engine/config/ConfigParam.h"
#include "engine/util/FlashImageLayout.h"
#include "engine/util/ScanUtility.h"
#include "maker/MakerIds.h"
#include "support/Files.h"

namespace {

using testsupport::readBytes;

// Reads a little-endian 16-bit value at byte offset at. The caller must keep at + 1 inside b; the
// helpers below likewise need 2 or 4 bytes in range.
std::uint16_t le16(const std::vector<std::uint8_t>& b, std::size_t at)
{
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
// Big-endian, the byte order of the header CRCs checked below.
std::uint16_t be16(const std::vector<std::uint8_t>& b, std::size_t at)
{
    return static_cast<std::uint16_t>((b[at] << 8) | b[at + 1]);
}
// Little-endian 32-bit value, the byte order of the CRC-32 list entries.
std::uint32_t le32(const std::vector<std::uint8_t>& b, std::size_t at)
{
    return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
           (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

// Each test gets a temporary prefix, one configuration and a utility bound to that configuration.
// Members are built in declaration order, so config_ exists before utility_ takes its address.
class ImageTest : public ::testing::Test {
protected:
    // prefix_ is built with true. The utility keeps a pointer to config_, so the fixture must
    // outlive every call made through it.
    ImageTest() : prefix_(true), utility_(std::make_unique<CScanUtility>(&config_)) {}

    // Makes the image the push file of flash map `map` and parses it with a fresh utility.
    std::uint16_t parsePushImage(const std::vector<std::uint8_t>& bytes, const char* map)
    {
        // The push file must exist and be named in the map's flash parameter, and the map must be
        // selected, before the parse. The parse finds the file only through the configuration.
        ImageBuilder::save(prefix_.path("push.bin"), bytes);
        config_.addFlashParam(map)->setPushFilename(prefix_.path("push.bin").c_str());
        config_.setFlashMap(map);
        // Returns the parse result: 0 on success, otherwise a result code.
        return utility_->parseFlashSectionData(&config_);
    }

    // Concatenates every .log file in the prefix directory, in the order the directory iterator
    // yields them.
    std::string logText() const
    {
        std::string text;
        for (const auto& e : std::filesystem::directory_iterator(prefix_.dir())) {
            if (e.path().extension() == ".log")
                text += prefix_.read(e.path().filename().string());
        }
        return text;
    }

    TempPrefix prefix_;
    CConfigParam config_;
    std::unique_ptr<CScanUtility> utility_;
};

} // namespace

// compareCrcBinFile returns 0 when the last two bytes hold the CRC of the rest, 10 when they do
// not or when the file is too short to hold them, and 9 for a missing file, an empty name or a
// null name.
TEST_F(ImageTest, WholeFileCrcHoldsAndFailsWhenItsBytesAreSwapped)
{
    // An image whose two CRC bytes differ, so that swapping them changes the file.
    ImageBuilder builder;
    std::vector<std::uint8_t> image = builder.build();
    // The last two bytes are the trailing CRC. While they are equal, growing the last section by
    // one byte changes the image and its CRC until they differ.
    while (image[image.size() - 1] == image[image.size() - 2]) {
        ++builder.sizes.back();
        image = builder.build();
    }
    ImageBuilder::save(prefix_.path("good.bin"), image);
    EXPECT_EQ(utility_->compareCrcBinFile(prefix_.path("good.bin").c_str()), 0);

    const std::size_t n = image.size();
    ASSERT_NE(image[n - 1], image[n - 2]) << "the swap must change the file";
    std::swap(image[n - 1], image[n - 2]);
    ImageBuilder::save(prefix_.path("swapped.bin"), image);
    EXPECT_EQ(utility_->compareCrcBinFile(prefix_.path("swapped.bin").c_str()), 10);

    // Any file whose last two bytes are the CRC of the rest passes; the EEPROM files use this too.
    std::vector<std::uint8_t> eeprom(512, 0x5A);
    // 512 payload bytes plus two zero bytes, which seal fills with the CRC of the first 512.
    eeprom.resize(514);
    ImageBuilder::seal(eeprom);
    ImageBuilder::save(prefix_.path("eeprom.bin"), eeprom);
    EXPECT_EQ(utility_->compareCrcBinFile(prefix_.path("eeprom.bin").c_str()), 0);

    // One byte and zero bytes are both too short to hold a CRC and give 10. Two zero bytes give 0.
    ImageBuilder::save(prefix_.path("one.bin"), {0x42});
    ImageBuilder::save(prefix_.path("empty.bin"), {});
    ImageBuilder::save(prefix_.path("two-zero.bin"), {0x00, 0x00}); // the CRC of nothing is 0
    EXPECT_EQ(utility_->compareCrcBinFile(prefix_.path("one.bin").c_str()), 10);
    EXPECT_EQ(utility_->compareCrcBinFile(prefix_.path("empty.bin").c_str()), 10);
    EXPECT_EQ(utility_->compareCrcBinFile(prefix_.path("two-zero.bin").c_str()), 0);
    EXPECT_EQ(utility_->compareCrcBinFile(prefix_.path("absent.bin").c_str()), 9);
    EXPECT_EQ(utility_->compareCrcBinFile(""), 9);
    EXPECT_EQ(utility_->compareCrcBinFile(nullptr), 9);
}

// Each case is a one-image push file with a marker and a model code, parsed on one flash map. 0
// means the image fits and 339 means it does not. The class the utility reports, the Intel flag
// and the section count are checked as well.
TEST(ImageTarget, ImageFitsOnlyTheScannersItIsFor)
{
    struct Case {
        const char* marker;
        const char* model;
        const char* map;
        std::uint16_t result;
        const char* modelCode;
    };
    const char* A = maker::kModelA;
    const char* B = maker::kModelB;
    const char* C = maker::kModelC;
    const char* D = maker::kModelD;
    const char* U = maker::kModelUniversal;
    const char* N = maker::kModelNotValid;
    // In these cases a "BIN" image fits only map "00" and always reports model A. A universal
    // "PXA" image fits all four maps, and models B, C and D each fit only 01, 02 and 03.
    const Case cases[] = {
        {"BIN", "", "00", 0, A},      {"BIN", "", "01", 339, A},     {"BIN", "", "02", 339, A},
        {"BIN", "", "03", 339, A},    {"BIN", U, "00", 0, A},        {"PXA", U, "00", 0, U},
        {"PXA", U, "01", 0, U},       {"PXA", U, "02", 0, U},        {"PXA", U, "03", 0, U},
        {"PXA", B, "01", 0, B},       {"PXA", B, "00", 339, B},      {"PXA", B, "02", 339, B},
        {"PXA", B, "03", 339, B},     {"PXA", C, "02", 0, C},        {"PXA", C, "01", 339, C},
        {"PXA", D, "03", 0, D},       {"PXA", D, "02", 339, D},
        // A "PXA" image with a code of no "PXA" model was made for no known scanner: it fits
        // none, not even the model B that the code is before the first image.
        {"PXA", A, "00", 339, N},     {"PXA", A, "01", 339, N},      {"PXA", "ZZZZ", "01", 339, N},
        {"PXA", "ZZZZ", "02", 339, N}, {"ARM", "", "00", 339, N},
        {"ARM", U, "01", 339, N},
    };
    for (const Case& c : cases) {
        // Fresh objects are made for every case, because a utility remembers an image it has
        // already parsed, as the next test shows.
        TempPrefix prefix(true);
        CConfigParam config;
        CScanUtility utility(&config);
        ImageBuilder builder;
        // Every marker other than "BIN", "ARM" included, builds the PXA layout.
        builder.pxa = std::string(c.marker) != "BIN";
        builder.marker = c.marker;
        builder.modelCode = c.model;
        ImageBuilder::save(prefix.path("push.bin"), builder.build());
        config.addFlashParam(c.map)->setPushFilename(prefix.path("push.bin").c_str());
        config.setFlashMap(c.map);
        SCOPED_TRACE(std::string(c.marker) + " " + c.model + " on " + c.map);
        // On success the configuration holds the builder's three default sections. On refusal it
        // holds none, so the target check comes before the section table is filled.
        EXPECT_EQ(utility.parseFlashSectionData(&config), c.result);
        EXPECT_STREQ(utility.getClass(), c.modelCode);
        EXPECT_EQ(utility.getIntel(), std::string(c.marker) == "PXA");
        EXPECT_EQ(config.getFlashSections(), c.result == 0 ? 3 : 0);
    }
}

// Right after construction the utility reports model B, but without the Intel flag validateTarget
// refuses. With the flag, only map "01" passes, and a null map is refused.
TEST(ImageTarget, ValidateTargetFollowsTheIntelFlagAndModelASeen)
{
    TempPrefix prefix(true);
    CConfigParam config;
    CScanUtility utility(&config);
    EXPECT_FALSE(utility.validateTarget("01")) << "model B after construction, but no Intel flag";
    utility.setIntel(true); // as the identification of a "PXA" family scanner sets it
    EXPECT_TRUE(utility.validateTarget("01"));
    EXPECT_FALSE(utility.validateTarget("02"));
    EXPECT_FALSE(utility.validateTarget(nullptr));

    // Once a "BIN" image has been seen on flash map "00", a "PXA" scanner fits nothing.
    CConfigParam config2;
    CScanUtility seen(&config2);
    ImageBuilder builder;
    ImageBuilder::save(prefix.path("bin.bin"), builder.build());
    config2.addFlashParam("00")->setPushFilename(prefix.path("bin.bin").c_str());
    config2.setFlashMap("00");
    ASSERT_EQ(seen.parseFlashSectionData(&config2), 0);
    seen.setIntel(true);
    EXPECT_FALSE(seen.validateTarget("00"));
    EXPECT_FALSE(seen.validateTarget("01"));
}

// Offsets are running sums of the sizes: 0, then 0x10000, then 0x10000 + 0x4000 = 0x14000, then
// 0x14000 + 0x1234 = 0x15234.
TEST_F(ImageTest, SectionTableFillsTheConfiguration)
{
    ImageBuilder builder;
    builder.sizes = {0x10000, 0x4000, 0x1234, 0x10};
    builder.crcs = {0xAAAA, 0xBBBB, 0xCCCC, 0xDDDD};
    builder.update = {false, true, false, true};
    ASSERT_EQ(parsePushImage(builder.build(), "00"), 0);
    ASSERT_EQ(config_.getFlashSections(), 4);
    const std::uint32_t offsets[] = {0, 0x10000, 0x14000, 0x15234};
    for (std::uint16_t i = 0; i < 4; ++i) {
        const CFlashSectionParam* s = config_.getFlashSectionParam(i);
        ASSERT_NE(s, nullptr) << i;
        EXPECT_EQ(s->getCrc(), builder.crcs[i]) << i;
        EXPECT_EQ(s->getUpdateFlag(), builder.update[i]) << i;
        EXPECT_EQ(s->getOffset(), offsets[i]) << i;
        EXPECT_EQ(s->getSectionSize(), builder.sizes[i]) << i;
    }
}

TEST_F(ImageTest, LengthFieldGivesHalfItsValueInSections)
{
    ImageBuilder builder;
    // Integer division turns 7 into 3 sections, and both section counts report 3.
    builder.lengthField = 7;
    ASSERT_EQ(parsePushImage(builder.build(), "00"), 0);
    EXPECT_EQ(config_.getFlashSections(), 3);
    EXPECT_EQ(config_.getSectionCount(), 3);
}

// Nine update flags take two bitmap bytes from 0x230. Section 8 is the top bit (0x80) of the
// second byte, and the first byte is 0 because sections 0 to 7 are not flagged.
TEST_F(ImageTest, NineSectionsUseBitSevenOfASecondBitmapByte)
{
    ImageBuilder builder;
    builder.sizes = {0x10000, 0x100, 0x100, 0x100, 0x100, 0x100, 0x100, 0x100, 0x100};
    builder.update = std::vector<bool>(9, false);
    builder.update[8] = true;
    const std::vector<std::uint8_t> image = builder.build();
    ASSERT_EQ(image[0x230], 0x00);
    ASSERT_EQ(image[0x231], 0x80);
    ASSERT_EQ(parsePushImage(image, "00"), 0);
    for (std::uint16_t i = 0; i < 9; ++i)
        EXPECT_EQ(config_.getFlashSectionParam(i)->getUpdateFlag(), i == 8) << i;
}

TEST_F(ImageTest, ASuccessorAtOffsetZeroLeavesTheSizeUnset)
{
    ImageBuilder builder;
    builder.sizes = {0x10000, 0x200, 0x300, 0x400};
    std::vector<std::uint8_t> image = builder.build();
    // Offset entries are 4 bytes each from 0x240. sealHeader recomputes the header CRC, so only
    // the changed offset differs from a valid image.
    ImageBuilder::le32(image, 0x240 + 4 * 2, 0); // section 2 "starts" at 0
    builder.sealHeader(image);
    ASSERT_EQ(parsePushImage(image, "00"), 0);
    // Section 1 would end before it starts, so its size stays 0. Section 2 runs from 0 to
    // offset(3) = 0x10000 + 0x200 + 0x300 = 0x10500. An offset of 0 is handled differently from
    // one that merely goes back, which the next test refuses.
    EXPECT_EQ(config_.getFlashSectionParam(1)->getSectionSize(), 0U);
    EXPECT_EQ(config_.getFlashSectionParam(2)->getOffset(), 0U);
    EXPECT_EQ(config_.getFlashSectionParam(2)->getSectionSize(), 0x10500U) << "offset(3) - 0";
    EXPECT_EQ(config_.getFlashSectionParam(3)->getSectionSize(), 0x400U);
}

TEST(ImageMalformed, ShortOrInconsistentImagesAreRefusedWithoutTouchingTheConfiguration)
{
    using Edit = void (*)(std::vector<std::uint8_t>&);
    struct Case {
        const char* what;
        bool pxa;
        Edit edit;
    };
    // The default image has sections at 0, 0x10000 and 0x18000, and the end offset 0x18100 is the
    // fourth table entry, at 0x240 + 12. 0x17FFF ends before section 2 starts, 0x100 goes back
    // from 0x10000, and 0x18200 starts past the end offset.
    const Case cases[] = {
        {"cut before the marker", false, [](auto& b) { b.resize(0x10E); }},
        {"cut in the length field", false, [](auto& b) { b.resize(0x111); }},
        {"cut in the CRC list", false, [](auto& b) { b.resize(0x115); }},
        {"cut in the offset table", false, [](auto& b) { b.resize(0x248); }},
        {"PXA cut before the model code", true, [](auto& b) { b.resize(0x40E); }},
        {"PXA cut in the offset table", true, [](auto& b) { b.resize(0x418); }},
        {"no sections", false, [](auto& b) { ImageBuilder::le16(b, 0x110, 1); }},
        {"length field past the end", false, [](auto& b) { ImageBuilder::le16(b, 0x110, 0xFFFF); }},
        {"end offset past the file", false, [](auto& b) { ImageBuilder::le32(b, 0x240 + 12, 0x20000); }},
        {"offsets going back", false, [](auto& b) { ImageBuilder::le32(b, 0x240 + 8, 0x100); }},
        {"end before the last section", false, [](auto& b) { ImageBuilder::le32(b, 0x240 + 12, 0x17FFF); }},
        {"section past the file", false, [](auto& b) { ImageBuilder::le32(b, 0x240 + 8, 0x18200); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempPrefix prefix(true);
        CConfigParam config;
        CScanUtility utility(&config);
        ImageBuilder builder;
        builder.pxa = c.pxa;
        builder.modelCode = c.pxa ? maker::kModelUniversal : "";
        std::vector<std::uint8_t> image = builder.build(); // sections 0x10000, 0x8000, 0x100
        c.edit(image);
        ImageBuilder::save(prefix.path("push.bin"), image);
        // Both maps are registered, so the universal PXA image on "01" and the BIN image on "00"
        // each pass the target check and reach the section table.
        config.addFlashParam("01")->setPushFilename(prefix.path("push.bin").c_str());
        config.addFlashParam("00")->setPushFilename(prefix.path("push.bin").c_str());
        config.setFlashMap(c.pxa ? "01" : "00");
        // A refusal must leave no sections and no section parameter behind, and must write
        // "malformed" to some log file in the prefix.
        EXPECT_EQ(utility.parseFlashSectionData(&config), Result::ImageMalformed);
        EXPECT_EQ(config.getFlashSections(), 0);
        EXPECT_EQ(config.getFlashSectionParam(), nullptr);
        std::string log;
        for (const auto& e : std::filesystem::directory_iterator(prefix.dir())) {
            if (e.path().extension() == ".log")
                log += prefix.read(e.path().filename().string());
        }
        EXPECT_NE(log.find("malformed"), std::string::npos) << log;
    }
}

TEST_F(ImageTest, PushFileMissingOrUnnamedGives29)
{
    config_.setFlashMap("00");
    // 29 covers three cases: no flash parameter for the map, a parameter without a push file name,
    // and a name whose file does not exist.
    EXPECT_EQ(utility_->parseFlashSectionData(&config_), 29) << "no flash section for the map";
    config_.addFlashParam("00");
    EXPECT_EQ(utility_->parseFlashSectionData(&config_), 29) << "no push file name";
    config_.getFlashParam("00")->setPushFilename(prefix_.path("absent.bin").c_str());
    EXPECT_EQ(utility_->parseFlashSectionData(&config_), 29);
}

TEST_F(ImageTest, HeaderInMemoryIsParsedWithTheLayoutOfTheIntelFlag)
{
    for (bool pxa : {false, true}) {
        SCOPED_TRACE(pxa ? "PXA" : "BIN");
        CConfigParam config;
        CScanUtility utility(&config);
        utility.setIntel(pxa);
        ImageBuilder builder;
        builder.pxa = pxa;
        builder.marker = "???"; // the marker is not looked at
        builder.sizes = {0x10000, 0x8000, 0x700};
        builder.update = {true, false, true};
        const std::vector<std::uint8_t> image = builder.build();
        // Only the header block goes in, 0x4000 bytes for BIN or 0x8000 for PXA, plus three zero
        // bytes. The parse succeeds although the section data, up to 0x18700, is not in the
        // buffer.
        const std::size_t tableSize = pxa ? 0x8000 : 0x4000;
        std::vector<std::uint8_t> header(image.begin(), image.begin() + static_cast<long>(tableSize));
        header.resize(tableSize + 3, 0);
        ASSERT_EQ(utility.parseFlashSectionData(&config, header.data(), header.size()), 0);
        ASSERT_EQ(config.getFlashSections(), 3);
        EXPECT_EQ(config.getFlashSectionParam(2)->getOffset(), 0x18000U);
        EXPECT_EQ(config.getFlashSectionParam(2)->getSectionSize(), 0x700U);
        EXPECT_TRUE(config.getFlashSectionParam(2)->getUpdateFlag());
        EXPECT_FALSE(config.getFlashSectionParam(1)->getUpdateFlag());

        CConfigParam shortConfig;
        // 0x200 bytes cannot hold the section table and are refused, and the configuration stays
        // empty. A null buffer with length 0 is refused too.
        EXPECT_EQ(utility.parseFlashSectionData(&shortConfig, header.data(), 0x200), Result::ImageMalformed);
        EXPECT_EQ(shortConfig.getFlashSections(), 0);
        EXPECT_EQ(utility.parseFlashSectionData(&shortConfig, nullptr, 0), Result::ImageMalformed);
    }
}

namespace {

// What a pulled image must look like after the CRC table update, computed here step by
// step from the original bytes with the reference CRCs.
std::vector<std::uint8_t> expectedAfterUpdate(std::vector<std::uint8_t> b, bool pxa,
                                              const std::vector<std::uint32_t>& sizes)
{
    const std::size_t n = sizes.size();
    const std::size_t s = b.size();
    // BIN only: the CRC-16 of 0x8000..0xFFFD goes big-endian into 0xFFFE, before the CRC-32 of
    // block 1 is taken, so that CRC-32 covers the value.
    if (!pxa)
        ImageBuilder::be16(b, 0xFFFE, ref::crc16(b, 0x8000, 0xFFFE - 0x8000));
    std::vector<std::uint16_t> c16(n, 0);
    std::vector<std::uint32_t> c32(n, 0);
    // Sections 0 and 1 are the two 0x8000 blocks: they get CRC-32s, and their CRC-16 entries stay
    // 0.
    c32[0] = ref::crc32(b, 0, 0x8000);
    c32[1] = ref::crc32(b, 0x8000, 0x8000);
    // Each later section starts where the previous one ended and is clipped to the bytes left. For
    // example, in a file of 0x10802 bytes, a 0x800 section from 0x10000 leaves 2 bytes for the
    // next one. After that p equals the size, so any remaining section keeps CRCs of 0.
    std::size_t p = pxa ? 0x10000 : 0x6000;
    for (std::size_t i = 2; i < n && p < s; ++i) {
        const std::size_t len = std::min<std::size_t>(sizes[i], s - p);
        c16[i] = ref::crc16(b, p, len);
        c32[i] = ref::crc32(b, p, len);
        p += len;
    }
    if (!pxa)
        b[0x110] = static_cast<std::uint8_t>(2 * n);
    // CRC-16 entries go at 0x112 + 2i. CRC-32 entries go at 0x910 for PXA or 0x3A0 for BIN, 4
    // bytes each.
    for (std::size_t i = 0; i < n; ++i) {
        ImageBuilder::le16(b, 0x112 + 2 * i, c16[i]);
        ImageBuilder::le32(b, (pxa ? 0x910 : 0x3A0) + 4 * i, c32[i]);
    }
    // The header CRC is written after the lists so that it covers them. The whole-file CRC is
    // written last, little-endian, because it covers everything before it.
    const std::size_t headerCrc = pxa ? 0x7FFE : 0x3FFE;
    ImageBuilder::be16(b, headerCrc, ref::crc16(b, 0, headerCrc));
    ImageBuilder::le16(b, s - 2, ref::crc16(b, 0, s - 2));
    return b;
}

} // namespace

TEST_F(ImageTest, CrcTableUpdateOfAPulledImage)
{
    struct Case {
        const char* what;
        bool pxa;
        std::vector<std::uint32_t> sizes; // sizes the configuration holds
        std::size_t fileSize;
    };
    const Case cases[] = {
        {"BIN", false, {0x8000, 0x8000, 0x3000, 0x2000}, 0x10000 + 2},
        {"PXA", true, {0x8000, 0x8000, 0x3000, 0x2000}, 0x15000 + 2},
        {"PXA last section cut at the end", true, {0x8000, 0x8000, 0x3000, 0x9000}, 0x14000},
        {"PXA sections wholly past the end", true, {0x8000, 0x8000, 0x800, 0x800, 0x800}, 0x10802},
        {"BIN with a section the configuration lacks", false, {0x8000, 0x8000, 0, 0x1000}, 0x12000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CConfigParam config;
        CScanUtility utility(&config);
        utility.setIntel(c.pxa);
        // Only nonzero sizes get a section parameter, so a size of 0 stands for a section the
        // configuration lacks.
        config.setFlashSections(static_cast<std::uint16_t>(c.sizes.size()));
        for (std::uint16_t i = 0; i < c.sizes.size(); ++i) {
            if (c.sizes[i] != 0)
                config.addFlashSectionParam(i)->setSectionSize(c.sizes[i]);
        }
        std::vector<std::uint8_t> pulled(c.fileSize);
        for (std::size_t i = 0; i < pulled.size(); ++i)
            pulled[i] = static_cast<std::uint8_t>((i * 131) ^ (i >> 9));
        const std::string path = prefix_.path("pulled.bin");
        ImageBuilder::save(path, pulled);

        // updateCrcTable rewrites the file in place and returns 0. The result must match the
        // step-by-step reference byte for byte.
        ASSERT_EQ(utility.updateCrcTable(path.c_str(), &config), 0);
        const std::vector<std::uint8_t> got = readBytes(path);
        const std::vector<std::uint8_t> want = expectedAfterUpdate(pulled, c.pxa, c.sizes);
        ASSERT_EQ(got.size(), want.size());
        EXPECT_TRUE(got == want);
        // The same facts read off the result directly.
        const std::size_t n = c.sizes.size();
        const std::size_t headerCrc = c.pxa ? 0x7FFE : 0x3FFE;
        EXPECT_EQ(be16(got, headerCrc), ref::crc16(got, 0, headerCrc));
        EXPECT_EQ(le16(got, got.size() - 2), ref::crc16(got, 0, got.size() - 2));
        // The CRC-16 entries of sections 0 and 1 stay zero.
        EXPECT_EQ(le16(got, 0x112), 0);
        EXPECT_EQ(le16(got, 0x114), 0);
        EXPECT_EQ(le32(got, (c.pxa ? 0x910 : 0x3A0) + 4), ref::crc32(got, 0x8000, 0x8000))
            << "entry 1 covers 0x8000..0xFFFF, which the later header writes do not touch";
        if (!c.pxa) {
            EXPECT_EQ(got[0x110], 2 * n);
            EXPECT_EQ(be16(got, 0xFFFE), ref::crc16(got, 0x8000, 0xFFFE - 0x8000));
        }
        // The rewritten file must pass the whole-file CRC check.
        EXPECT_EQ(utility.compareCrcBinFile(path.c_str()), 0);
    }
}

TEST_F(ImageTest, CrcTableUpdateFailuresChangeNoFile)
{
    config_.setFlashSections(3);
    for (std::uint16_t i = 0; i < 3; ++i)
        config_.addFlashSectionParam(i)->setSectionSize(0x100);
    // A missing file or an empty name gives 30, and the missing file is not created.
    EXPECT_EQ(utility_->updateCrcTable(prefix_.path("absent.bin").c_str(), &config_), 30);
    EXPECT_FALSE(std::filesystem::exists(prefix_.path("absent.bin")));
    EXPECT_EQ(utility_->updateCrcTable("", &config_), 30);
    // A file that even the superuser cannot open for writing.
    if (std::filesystem::exists("/proc/sys/kernel/osrelease")) {
        // 26 is returned when the file cannot be opened for writing.
        EXPECT_EQ(utility_->updateCrcTable("/proc/sys/kernel/osrelease", &config_), 26);
    }

    struct Case {
        const char* what;
        std::size_t fileSize;
        std::uint16_t sections;
    };
    // Two header blocks need 0x10000 bytes, so 0xFFFF is one short. 88 is one more than the 87
    // sections the BIN offset table holds.
    const Case cases[] = {
        {"shorter than the two header blocks", 0xFFFF, 3},
        {"fewer than two sections", 0x10002, 1},
        {"more sections than the header lists hold", 0x10002, 4000},
        {"one section more than the offset table holds", 0x10002, 88},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        config_.setFlashSections(c.sections);
        std::vector<std::uint8_t> bytes(c.fileSize, 0x3C);
        const std::string path = prefix_.path("short.bin");
        ImageBuilder::save(path, bytes);
        EXPECT_EQ(utility_->updateCrcTable(path.c_str(), &config_), Result::ImageMalformed);
        // A refused update must leave the file's bytes unchanged.
        EXPECT_TRUE(readBytes(path) == bytes);
    }
}

// Over 200 rounds, even rounds randomise the length field. Every round writes two random bytes
// into the first 24 bytes of the offset table, the six entries of five sections plus the end.
// Every third round cuts the buffer to a random length, from 0 up to its full size.
TEST(ImageMalformed, RandomlyDamagedHeadersAreParsedOrRefusedNeverOverrun)
{
    TempPrefix prefix(true);
    std::mt19937 random(339);
    ImageBuilder builder;
    builder.sizes = {0x10000, 0x1000, 0x1000, 0x1000, 0x1000};
    const std::vector<std::uint8_t> original = builder.build();
    for (int round = 0; round < 200; ++round) {
        CConfigParam config;
        CScanUtility utility(&config);
        std::vector<std::uint8_t> bytes = original;
        // Damage the length field, the offset table or both, then cut the buffer somewhere.
        if (round % 2 == 0)
            ImageBuilder::le16(bytes, 0x110, static_cast<std::uint32_t>(random() & 0xFFFF));
        for (int k = 0; k < 2; ++k)
            bytes[0x240 + random() % 24] = static_cast<std::uint8_t>(random());
        if (round % 3 == 0)
            bytes.resize(random() % (bytes.size() + 1));
        // An exact-size copy, so that a read past its end is a read past the allocation.
        const std::unique_ptr<std::uint8_t[]> exact(new std::uint8_t[std::max<std::size_t>(bytes.size(), 1)]);
        std::copy(bytes.begin(), bytes.end(), exact.get());
        const std::uint16_t fromMemory = utility.parseFlashSectionData(&config, exact.get(), bytes.size());
        ASSERT_TRUE(fromMemory == 0 || fromMemory == Result::ImageMalformed) << round;
        if (fromMemory == 0) {
            // On success the section count must be the length field halved. The field is read only
            // then, when the buffer still holds it.
            ASSERT_EQ(config.getFlashSections(), (bytes[0x110] | (bytes[0x111] << 8)) / 2) << round;
        }

        ImageBuilder::save(prefix.path("push.bin"), bytes);
        CConfigParam fileConfig;
        CScanUtility fileUtility(&fileConfig);
        fileConfig.addFlashParam("00")->setPushFilename(prefix.path("push.bin").c_str());
        fileConfig.setFlashMap("00");
        const std::uint16_t fromFile = fileUtility.parseFlashSectionData(&fileConfig);
        ASSERT_TRUE(fromFile == 0 || fromFile == Result::ImageMalformed) << round;
        for (std::uint16_t i = 0; fromFile == 0 && i < fileConfig.getFlashSections(); ++i) {
            const CFlashSectionParam* s = fileConfig.getFlashSectionParam(i);
            // The sum is taken in 64 bits so that a huge offset plus a size cannot wrap. Every
            // section of a parsed file must lie within the file.
            ASSERT_LE(std::uint64_t{s->getOffset()} + s->getSectionSize(), bytes.size()) << round << " " << i;
        }
    }
}

// The lists of a header lie at fixed offsets, so the layout holds a limited number of
// sections: "BIN" 87 (its offset table, with the end offset, must end at the CRC-32 list at
// 0x3A0), "PXA" 255 (its CRC-16 list must end at the bitmap at 0x310). One more, and the
// parser would read offsets out of CRC bytes and the CRC table rewrite would write CRC-32s
// over the offsets of the last sections.
TEST_F(ImageTest, HeadersDeclaringMoreSectionsThanTheirListsHoldAreRefused)
{
    // BIN: (0x3A0 − 0x240) / 4 = 88 offset entries, which is 87 sections plus the end offset. PXA:
    // (0x310 − 0x112) / 2 = 255 CRC-16 entries.
    EXPECT_EQ(image::maxSections(image::kBinLayout), 87U);
    EXPECT_EQ(image::maxSections(image::kPxaLayout), 255U);
    for (bool pxa : {false, true}) {
        const std::size_t most = pxa ? 255 : 87;
        // The cases are the most the layout holds, one more, and 0x7FFF, the most a 16-bit length
        // field can name.
        for (std::size_t sections : {most, most + 1, std::size_t{0xFFFF / 2}}) {
            SCOPED_TRACE(std::string(pxa ? "PXA " : "BIN ") + std::to_string(sections) + " sections");
            ImageBuilder builder;
            builder.pxa = pxa;
            builder.modelCode = pxa ? maker::kModelUniversal : "";
            builder.sizes.assign(sections, 0x10);
            // Section 0 takes the layout's header size, 0x4000 or 0x8000, and every other section
            // is 0x10.
            builder.sizes[0] = pxa ? 0x8000 : 0x4000;
            builder.lengthField = 2 * sections; // 0xFFFE for the most the field can name
            const std::vector<std::uint8_t> image = builder.build();
            const std::uint16_t expected = sections <= most ? 0 : Result::ImageMalformed;

            CConfigParam config;
            CScanUtility utility(&config);
            utility.setIntel(pxa);
            EXPECT_EQ(utility.parseFlashSectionData(&config, image.data(), image.size()), expected);
            EXPECT_EQ(config.getFlashSections(), expected == 0 ? sections : 0U);
            // The same image as a push file, with a utility that has seen no other image.
            const char* map = pxa ? "01" : "00";
            CConfigParam fileConfig;
            CScanUtility fileUtility(&fileConfig);
            ImageBuilder::save(prefix_.path("push.bin"), image);
            fileConfig.addFlashParam(map)->setPushFilename(prefix_.path("push.bin").c_str());
            fileConfig.setFlashMap(map);
            // A list that long runs over the model code at 0x40C: then the image is for no
            // known scanner, which is found first.
            const bool modelCodeOverwritten = pxa && 0x112 + 2 * sections > 0x40C;
            EXPECT_EQ(fileUtility.parseFlashSectionData(&fileConfig), modelCodeOverwritten ? 339 : expected);
        }
    }
}
