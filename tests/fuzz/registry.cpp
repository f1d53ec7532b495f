// The registry store reader on any system.reg: the REGEDIT4 reader of the platform layer
// directly, then the store as COM port discovery and the event source registration use it
// (openKey on the keys they read, one write).
//
// Input: the store file. A store that reads is written back as the tool writes it, and
// that text must read again to the same tree: a registration rewrites the technician's
// store, and must not lose or change a key it was not asked to touch.
#include <cstdint>
#include <filesystem>
#include <string>

#include "FuzzSupport.h"
#include "platform/registry.h"
#include "platform/registrytree.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzsupport::workFolder();
    const std::string text(fuzzsupport::textOf(data, size));

    platform::reg::Tree tree;
    const std::string problem = tree.parse(text);
    if (!problem.empty()) {
        // A store that does not read is empty, not half read.
        FUZZ_CHECK(tree.root().children.empty() && tree.root().values.empty());
        FUZZ_CHECK(tree.hiddenBranches().empty());
    } else {
        const std::string written = tree.serialize();
        platform::reg::Tree again;
        FUZZ_CHECK(again.parse(written).empty());
        FUZZ_CHECK(again.serialize() == written);
    }

    // The same text as the store file of the prefix.
    const std::string store = platform::reg::storePath();
    fuzzsupport::writeFile(store, text);
    platform::reg::openKey("HARDWARE\\DEVICEMAP\\SERIALCOMM");
    const auto version = platform::reg::openKey("SOFTWARE\\QLXKV\\OsVersion");
    if (version)
        version->dword("PlatformId");
    FUZZ_CHECK(platform::reg::storeProblem().empty() == problem.empty());
    // A store that does not read is never rewritten; one that does takes the new value and
    // keeps reading.
    const bool wrote = platform::reg::setDword("SOFTWARE\\QLXKV\\Fuzz", "Value", 7);
    FUZZ_CHECK(wrote == problem.empty());
    if (!wrote) {
        FUZZ_CHECK(fuzzsupport::readFile(store) == text);
    } else {
        const auto key = platform::reg::openKey("SOFTWARE\\QLXKV\\Fuzz");
        FUZZ_CHECK(key.has_value() && key->dword("Value") == 7U);
        FUZZ_CHECK(platform::reg::storeProblem().empty());
    }
    std::filesystem::remove(store);
    return 0;
}
