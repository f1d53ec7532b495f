// qlxkv-demo-image BASE NEW SECTION...
//
// Writes NEW: the "BIN" firmware image BASE with a few bytes of each listed section
// changed, and the image's trailing CRC-16 made right again, so that the tool accepts it
// and finds exactly those sections (and the last one, which carries the trailer) out of
// date. The demo pushes it into a simulated scanner whose flash is BASE.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "SimCrc.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Layout of a "BIN" image header.
constexpr std::size_t kMarker = 0x10D;
constexpr std::size_t kCrcListLength = 0x110;
constexpr std::size_t kOffsetTable = 0x240;
constexpr std::size_t kHeaderBlock = 0x4000; // section 0 starts with the header block
// Where in a section the change goes: clear of the header block and of the CRC fields
// that end some sections, inside the part of a section that holds code.
constexpr std::size_t kChangeAt = 0x100;

std::uint32_t le32(const Bytes& b, std::size_t at)
{
    return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
           static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

int fail(const std::string& text)
{
    std::fprintf(stderr, "qlxkv-demo-image: %s\n", text.c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4)
        return fail("usage: qlxkv-demo-image BASE NEW SECTION...");
    std::ifstream in(argv[1], std::ios::binary);
    Bytes image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (image.size() < kHeaderBlock || std::string(image.begin() + kMarker, image.begin() + kMarker + 3) != "BIN")
        return fail(std::string(argv[1]) + " is not a \"BIN\" firmware image");

    const std::size_t sections = (image[kCrcListLength] | image[kCrcListLength + 1] << 8) / 2;
    std::size_t lastChange = 0;
    for (int i = 3; i < argc; ++i) {
        const std::size_t n = std::strtoul(argv[i], nullptr, 10);
        if (n >= sections)
            return fail("the image has no section " + std::string(argv[i]));
        const std::size_t start = le32(image, kOffsetTable + 4 * n) + (n == 0 ? kHeaderBlock : 0) + kChangeAt;
        if (start + 4 > image.size())
            return fail("section " + std::string(argv[i]) + " lies past the end of the image");
        for (std::size_t k = 0; k < 4; ++k)
            image[start + k] ^= 0x5A;
        lastChange = start;
    }

    // The scanner's CRC-16 table is not a true polynomial table: a changed file can end on
    // the CRC-16 it had. Then the section that holds the trailer would not change with the
    // others, so the last change is varied until the trailer does.
    const std::uint16_t oldCrc = static_cast<std::uint16_t>(image[image.size() - 2] | image[image.size() - 1] << 8);
    const std::uint8_t changed = image[lastChange];
    for (unsigned v = 1; v < 256 && lastChange != 0 && sim::crc16(image.data(), image.size() - 2) == oldCrc; ++v)
        image[lastChange] = static_cast<std::uint8_t>(changed ^ v);

    const std::uint16_t crc = sim::crc16(image.data(), image.size() - 2);
    image[image.size() - 2] = static_cast<std::uint8_t>(crc & 0xFF);
    image[image.size() - 1] = static_cast<std::uint8_t>(crc >> 8);
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    return out ? 0 : fail(std::string("cannot write ") + argv[2]);
}
