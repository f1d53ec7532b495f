// The firmware image parsers on any file: parseFlashSectionData from the push file and from
// memory (the CRC table section as a scanner hands it back), compareCrcBinFile, and
// updateCrcTable on a copy, for a scanner whose flash map is 00, 01, 02 or 03.
//
// Input: the first byte is a control byte - bits 0-1 the flash map, bit 2 pads the image with
// 0xFF up to 64 KiB plus (bits 4-7) x 4 KiB, so that the header checks of a pulled image are
// passed and its CRC rewrite runs without a fuzzer having to write 64 KiB. The rest is the
// image.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "engine/Result.h"
#include "engine/config/ConfigParam.h"
#include "engine/util/FlashImageLayout.h"
#include "engine/util/ScanUtility.h"

namespace {

constexpr const char* kMaps[] = {"00", "01", "02", "03"};

// Every section the parser recorded lies inside the bytes it was read from.
void checkSectionsInside(CConfigParam& config, std::size_t size)
{
    const std::uint16_t count = config.getFlashSections();
    FUZZ_CHECK(count > 0);
    for (std::uint16_t i = 0; i < count; ++i) {
        const CFlashSectionParam* section = config.getFlashSectionParam(i);
        FUZZ_CHECK(section != nullptr);
        FUZZ_CHECK(image::fits(size, section->getOffset(), section->getSectionSize()));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::uint8_t control = data[0];
    const char* map = kMaps[control & 3];
    std::string bytes(fuzzsupport::textOf(data + 1, size - 1));
    if ((control & 4) != 0) {
        const std::size_t padded = 0x10000 + static_cast<std::size_t>(control >> 4) * 0x1000;
        if (bytes.size() < padded)
            bytes.resize(padded, '\xFF');
    }
    const std::filesystem::path home = fuzzsupport::workFolder();
    const std::filesystem::path folder = fuzzsupport::freshFolder("image");
    // A catalogue without texts: it loads once per utility, where a missing one would be
    // looked for again at every log line, and the shipped one would take longer to load
    // than the image to parse. The texts are no part of what is fuzzed here.
    fuzzsupport::writeFile(folder / "kvmsgs.xml", "<kvmessages><language langcode=\"ENU\"/></kvmessages>\n");
    std::filesystem::create_symlink(fuzzsupport::shippedData("kvmsgs.xsd"), folder / "kvmsgs.xsd");
    fuzzsupport::writeFile(folder / "image.bin", bytes);
    fuzzsupport::writeFile(folder / "pulled.bin", bytes);
    std::filesystem::current_path(folder);
    {
        // From the push file, as a firmware update reads it.
        CConfigParam fromFile;
        fromFile.setFlashMap(map);
        fromFile.getMiscParam()->setLanguage("ENU"); // as the INI reader leaves it
        fromFile.addFlashParam(map)->setPushFilename("image.bin");
        CScanUtility utility(&fromFile);
        utility.initialize();
        const std::uint16_t fileResult = utility.parseFlashSectionData(&fromFile);
        FUZZ_CHECK(fileResult == 0 || fileResult == 339 || fileResult == Result::ImageMalformed);
        if (fileResult == 0)
            checkSectionsInside(fromFile, bytes.size());

        const std::uint16_t crcResult = utility.compareCrcBinFile("image.bin");
        FUZZ_CHECK(crcResult == 0 || crcResult == 10);

        // From memory, as a read-back parses the CRC table section; the map decides the
        // layout, as the part id does on a real link.
        CConfigParam fromMemory;
        fromMemory.setFlashMap(map);
        fromMemory.getMiscParam()->setLanguage("ENU");
        CScanUtility reader(&fromMemory);
        reader.initialize();
        reader.setIntel(control % 4 != 0);
        const std::uint16_t memoryResult = reader.parseFlashSectionData(
            &fromMemory, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        FUZZ_CHECK(memoryResult == 0 || memoryResult == Result::ImageMalformed);
        if (memoryResult == 0)
            FUZZ_CHECK(fromMemory.getFlashSections() > 0);

        // The pulled image gets its CRC tables rewritten from the sections read from memory;
        // a rewrite that succeeds leaves a file of the same size whose own CRC holds.
        if (memoryResult == 0) {
            const std::uint16_t update = reader.updateCrcTable("pulled.bin", &fromMemory);
            FUZZ_CHECK(update == 0 || update == Result::ImageMalformed);
            const std::string after = fuzzsupport::readFile("pulled.bin");
            FUZZ_CHECK(after.size() == bytes.size());
            if (update == 0) {
                FUZZ_CHECK(reader.compareCrcBinFile("pulled.bin") == 0);
                // Only CRCs were written: the section table reads as before.
                CConfigParam reread;
                reread.getMiscParam()->setLanguage("ENU");
                FUZZ_CHECK(reader.parseFlashSectionData(&reread, reinterpret_cast<const std::uint8_t*>(after.data()),
                                                        after.size()) == 0);
                FUZZ_CHECK(reread.getFlashSections() == fromMemory.getFlashSections());
                for (std::uint16_t i = 0; i < reread.getFlashSections(); ++i)
                    FUZZ_CHECK(reread.getFlashSectionParam(i)->getOffset() ==
                               fromMemory.getFlashSectionParam(i)->getOffset());
            } else {
                FUZZ_CHECK(after == bytes);
            }
        }
    }
    std::filesystem::current_path(home);
    return 0;
}
