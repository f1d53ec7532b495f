// The catalogue's folder: the working folder first, then the installed copy.
#include "engine/util/CatalogueLocation.h"

#include <filesystem>

#include "platform/modulepath.h"

namespace {

constexpr const char* kXmlName = "kvmsgs.xml";
constexpr const char* kXsdName = "kvmsgs.xsd";

} // namespace

std::string installedCatalogueDir()
{
    // The library's folder is found from the address of this function's own code; the configured
    // relative path leads from there to the data folder, and lexically_normal folds its '..' parts
    // without touching the disk.
    const std::string libraryDir = platform::moduleDirOf(reinterpret_cast<const void*>(&installedCatalogueDir));
    if (libraryDir.empty())
        return {};
    return (std::filesystem::path(libraryDir) / QLXKV_LIBDIR_TO_DATADIR).lexically_normal().string();
}

CatalogueLocation locateCatalogue()
{
    std::error_code error;
    // exists reports false on an error too, so an unreadable working folder also leads to the
    // installed copy; the schema is never checked and always comes from the chosen catalogue's
    // folder.
    if (!std::filesystem::exists(kXmlName, error)) {
        const std::string dir = installedCatalogueDir();
        const std::filesystem::path installed = std::filesystem::path(dir) / kXmlName;
        if (!dir.empty() && std::filesystem::exists(installed, error))
            return {installed.string(), (std::filesystem::path(dir) / kXsdName).string()};
    }
    return {kXmlName, kXsdName};
}
