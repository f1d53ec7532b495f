// qlxkv-imageinfo run on built images: what it prints and its exit status.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <sys/wait.h>

#include "support/TempPrefix.h"
#include "ImageBuilder.h"
#include "maker/MakerIds.h"

namespace {

// Holds one run of the tool. `status` stays -1 when `popen` fails or the tool does not end by a
// normal exit. `output` holds its standard output and standard error mixed together.
struct ToolRun {
    int status = -1;
    std::string output;
};

ToolRun runTool(const std::string& file)
{
    ToolRun run;
    // The file name is wrapped in single quotes so the shell passes it as one argument. `2>&1`
    // sends error messages into the same pipe, so they land in `output`.
    const std::string command = std::string(IMAGEINFO_TOOL) + " '" + file + "' 2>&1";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        return run;
    std::array<char, 512> buffer{};
    // `fgets` reads at most 511 characters at a time. A longer line arrives in pieces, which are
    // joined back together unchanged.
    while (std::fgets(buffer.data(), buffer.size(), pipe) != nullptr)
        run.output += buffer.data();
    const int status = ::pclose(pipe);
    // `pclose` returns a wait status, not the exit code. A tool killed by a signal gives -1
    // instead of a code.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

} // namespace

TEST(ImageInfoTool, DescribesAGoodImage)
{
    TempPrefix prefix;
    ImageBuilder builder;
    builder.pxa = true;
    builder.modelCode = maker::kModelUniversal;
    // The sizes add up to 0x18123, which is where the trailing CRC lands. Section 2 starts at
    // 0x10000 + 0x8000 = 0x18000.
    builder.sizes = {0x10000, 0x8000, 0x123};
    builder.crcs = {0x1111, 0x2222, 0xBEEF};
    builder.update = {false, true, true};
    const std::vector<std::uint8_t> image = builder.build();
    ImageBuilder::save(prefix.path("good.bin"), image);
    const ToolRun run = runTool(prefix.path("good.bin"));
    EXPECT_EQ(run.status, 0) << run.output;
    // The length field is 6 because the builder writes 2 × 3 sections when `lengthField` is 0. The
    // update flags {false, true, true} give "no" for section 0 and "yes" for section 2.
    const std::string lines[] = {
        "Processor marker: PXA\n",
        std::string("Model code: ") + maker::kModelUniversal + " (universal",
        "Sections: 3 (list length field 6)\n",
        "  2    0x00018000  0x00000123  yes     BEEF / " ,
        "  0    0x00000000  0x00010000  no      1111 / ",
        "Whole-file CRC-16 at 0x18123: stored",
        "holds\n",
    };
    for (const std::string& line : lines)
        EXPECT_NE(run.output.find(line), std::string::npos) << line << "\n" << run.output;
    char dataCrc[16];
    // The tool shows the stored CRC, then one computed over the section's own bytes: here 0x123
    // bytes from 0x18000. "BEEF / XXXX" is 11 characters, so it fits the 16-byte buffer.
    std::snprintf(dataCrc, sizeof dataCrc, "BEEF / %04X", ref::crc16(image, 0x18000, 0x123));
    EXPECT_NE(run.output.find(dataCrc), std::string::npos) << run.output;
}

// Exit status 1 means a CRC does not hold, 3 means a malformed or unreadable file, and 2 means a
// bad argument.
TEST(ImageInfoTool, StatusTellsABrokenCrcFromAMalformedFile)
{
    TempPrefix prefix;
    ImageBuilder builder;
    std::vector<std::uint8_t> image = builder.build();
    // The scanners' CRC-16 table maps several register values alike, so a change early in
    // a file can be forgotten by the end; the last data byte is the one a change of which
    // must show. The precondition says so for this image.
    image[image.size() - 3] ^= 0xFF;
    const std::size_t n = image.size();
    // The stored trailing CRC is read little-endian from the last two bytes.
    ASSERT_NE(ref::crc16(image, 0, n - 2), static_cast<std::uint16_t>(image[n - 2] | (image[n - 1] << 8)));
    ImageBuilder::save(prefix.path("flipped.bin"), image);
    ToolRun run = runTool(prefix.path("flipped.bin"));
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("Whole-file CRC-16"), std::string::npos);
    EXPECT_NE(run.output.find("DOES NOT HOLD"), std::string::npos);

    image = builder.build();
    // The trailing CRC is not resealed here, yet the expected status is 3 and not 1. The malformed
    // table decides the status.
    ImageBuilder::le16(image, 0x110, 0xFFFF);
    ImageBuilder::save(prefix.path("malformed.bin"), image);
    run = runTool(prefix.path("malformed.bin"));
    EXPECT_EQ(run.status, 3) << run.output;
    EXPECT_NE(run.output.find("Section table malformed"), std::string::npos) << run.output;

    // 0x100 bytes end before the marker at 0x10D.
    image.resize(0x100);
    ImageBuilder::save(prefix.path("short.bin"), image);
    EXPECT_EQ(runTool(prefix.path("short.bin")).status, 3);
    EXPECT_EQ(runTool(prefix.path("absent.bin")).status, 3);
    // "-x" is taken as an option rather than a file name.
    EXPECT_EQ(runTool("-x").status, 2);
}
