// The INI reader on any qlxflash.ini: CScanUtility::processIniFile in a working folder of its
// own, with the shipped message catalogue beside the INI or without it.
//
// Input: the first byte chooses the catalogue (bit 0 set: kvmsgs.xml and kvmsgs.xsd are
// there); the rest is the INI file. A LOGPATH line would send the log anywhere on the
// machine, so its '/' and '.' are turned into '_': the log stays in the working folder.
#include <cstdint>
#include <filesystem>
#include <string>

#include "FuzzSupport.h"
#include "engine/config/ConfigParam.h"
#include "engine/util/ScanUtility.h"

namespace {

bool startsWithLogPath(const std::string& line)
{
    std::size_t i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
        ++i;
    static constexpr char kKey[] = "LOGPATH";
    for (std::size_t k = 0; kKey[k] != '\0'; ++k, ++i) {
        if (i >= line.size() || (line[i] & ~0x20) != kKey[k])
            return false;
    }
    return true;
}

std::string keepLogInFolder(std::string text)
{
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        if (startsWithLogPath(text.substr(start, end - start))) {
            for (std::size_t i = start; i < end; ++i) {
                if (text[i] == '/' || text[i] == '.')
                    text[i] = '_';
            }
        }
        start = end + 1;
    }
    return text;
}

bool isReaderResult(std::uint16_t result)
{
    switch (result) {
    case 0: // read
    case 2: case 3: case 4: case 5: case 6: case 7: case 32: // a refused line, by section
    case 31: // the log cannot be opened
    case 66: case 67: // the catalogue is missing or lacks the language
        return true;
    default:
        return false;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::filesystem::path home = fuzzsupport::workFolder();
    const std::filesystem::path folder = fuzzsupport::freshFolder("ini");
    if ((data[0] & 1) != 0) {
        std::filesystem::create_symlink(fuzzsupport::shippedData("kvmsgs.xml"), folder / "kvmsgs.xml");
        std::filesystem::create_symlink(fuzzsupport::shippedData("kvmsgs.xsd"), folder / "kvmsgs.xsd");
    }
    fuzzsupport::writeFile(folder / "qlxflash.ini", keepLogInFolder(std::string(fuzzsupport::textOf(data + 1, size - 1))));
    std::filesystem::current_path(folder);
    {
        CConfigParam config;
        CScanUtility utility(&config);
        utility.initialize();
        const std::uint16_t result = utility.processIniFile("qlxflash.ini", &config);
        FUZZ_CHECK(isReaderResult(result));
        // Whatever the file says, the log never rotates below the size its trace level needs.
        const CMiscParam& misc = *config.getMiscParam();
        FUZZ_CHECK(misc.getMaxLogfileSize() >= misc.getMinLogfileSize());
        FUZZ_CHECK(misc.getMinLogfileSize() != 0);
        // A missing file is the one way to 8.
        FUZZ_CHECK(utility.processIniFile("no-such.ini", &config) == 8);
    }
    std::filesystem::current_path(home);
    return 0;
}
