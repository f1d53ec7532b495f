// Flash read-back: the scanner's CRC-table section tells the layout, every section is
// uploaded in chunks, checked against the CRC the scanner reports and appended to a new
// pull file, whose own CRC tables are then brought up to date. One attempt; the first
// failure ends it, and an existing file is never overwritten.
#include <algorithm>
#include <cerrno>
#include <functional>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "engine/Result.h"
#include "engine/commands/Commands.h"
#include "engine/config/ConfigParam.h"
#include "engine/config/ParamObj.h"
#include "engine/run/RunHelpers.h"
#include "engine/run/Scanner.h"
#include "engine/util/MessageFormat.h"
#include "engine/util/ScanUtility.h"
#include "engine/util/SystemLogHandler.h"
#include "platform/fileio.h"
#include "platform/inputfile.h"

using run::orEmpty;

namespace {

// A section larger than this is not a scanner's flash section but a damaged table.
constexpr std::uint32_t kMaxSectionSize = 64u * 1024u * 1024u;

} // namespace

// Uploads `size` bytes of the selected section into buffer in chunks of MAXUPDATESIZE, with
// the progress marks of a read-back: a dot per chunk, the chunk count every tenth chunk.
static std::uint16_t uploadSection(CCommands* commands, CParamObj* param, std::uint16_t chunk,
                                   std::vector<std::uint8_t>& buffer, std::uint32_t size,
                                   const std::function<void(const std::string&)>& progress)
{
    const std::uint32_t whole = size / chunk;
    const std::uint32_t rest = size % chunk;
    const auto one = [&](std::uint32_t k, std::uint16_t length) -> std::uint16_t {
        param->offset = k * chunk;
        param->length = length;
        std::uint16_t result = commands->invokeCmd(SELECT_FLASH_SECTION_OFFSET, param);
        if (result != Result::Success)
            return result;
        param->data.assign(static_cast<std::size_t>(chunk) + 1, 0);
        result = commands->invokeCmd(UPLOAD_FROM_SECTION_OFFSET, param);
        if (result != Result::Success)
            return result;
        std::copy_n(param->data.begin(), length, buffer.begin() + static_cast<std::ptrdiff_t>(k) * chunk);
        progress((k + 1) % 10 == 0 ? formatText("%lu", static_cast<unsigned long>(k + 1)) : std::string("."));
        return Result::Success;
    };
    for (std::uint32_t k = 0; k < whole; ++k) {
        if (const std::uint16_t result = one(k, chunk); result != Result::Success) {
            progress("\n");
            return result;
        }
    }
    if (rest != 0) {
        if (const std::uint16_t result = one(whole, static_cast<std::uint16_t>(rest)); result != Result::Success) {
            progress("\n");
            return result;
        }
    }
    progress("\n");
    return Result::Success;
}

std::uint16_t CScanner::readFlash()
{
    CParamObj param;
    CFlashParam* flash = configParam->getFlashParam(orEmpty(configParam->getFlashMap()));
    if (flash == nullptr || !flash->getPullFlag())
        return Result::Success;

    announceOperation("Read Flash", msg::FlashPullBegins, msg::ReadingFlash);

    const char* pullFile = orEmpty(flash->getPullFilename());
    if (platform::nameTaken(pullFile)) {
        logAndPrint(0, SEV_ERROR, msg::FlashPullFileNotOverwritten);
        scanUtility->writeAppLog(0, SEV_ERROR, formatText("%s is already there.\n", pullFile), LOG_FILE_ONLY);
        return Result::FlashPullFileExists;
    }

    std::uint16_t result = enterFlashModeForTransfer(&param, *flash, flash->getPullFileMode());
    if (result != Result::Success)
        return result;

    // The pull is written under a temporary name and published whole at the end; a file that
    // appeared under the pull name since the check above is never overwritten.
    platform::PendingFile out(pullFile);
    if (out.file() == nullptr) {
        scanUtility->writeAppLog(0, SEV_ERROR, msg::PullFileNotCreated, LOG_FILE_ONLY);
        return Result::PullFileNotWritten;
    }

    const std::uint16_t chunk = flash->getMaxUpdateSize();
    if ((result = readFlashLayout(&param, *flash, chunk)) != Result::Success)
        return result;
    // A CRC mismatch ends the pull like any failure, but only after the file is closed.
    bool mismatch = false;
    result = pullFlashSections(&param, chunk, out.file(), mismatch);
    if (result != Result::Success && !mismatch)
        return result;
    return publishFlashPull(out, result, mismatch);
}

// The CRC table section tells the section layout: uploaded and parsed into the configuration.
std::uint16_t CScanner::readFlashLayout(CParamObj* param, const CFlashParam& flash, std::uint16_t chunk)
{
    const auto progress = [this](const std::string& mark) { sameLogAndPrint(0, mark); };
    param->section = flash.getCrcTableSection();
    std::uint16_t result = commands->invokeCmd(SELECT_FLASH_SECTION, param);
    logAndPrint(0, SEV_INFORMATION, msg::SectionSelected(param->section));
    if (result != Result::Success) {
        progress("\n");
        return result;
    }
    const std::uint32_t tableSize = flash.getCrcTableSectionSize();
    std::vector<std::uint8_t> table(static_cast<std::size_t>(tableSize) + 3, 0);
    result = uploadSection(commands, param, chunk, table, tableSize, progress);
    if (result != Result::Success)
        return result;
    return scanUtility->parseFlashSectionData(configParam, table.data(), tableSize);
}

// Every section in order, appended to out; the first failure ends the pull, and mismatch
// tells a CRC mismatch apart from the other failures.
std::uint16_t CScanner::pullFlashSections(CParamObj* param, std::uint16_t chunk, std::FILE* out, bool& mismatch)
{
    const bool crc32 = configParam->supportsCrc32();
    const std::uint16_t sections = configParam->getFlashSections();
    // Flash map 01 keeps the place of the file's own CRC after its last section.
    const bool mapWithTrailer = std::string(orEmpty(configParam->getFlashMap())) == "01";
    for (std::uint16_t n = 0; n < sections; ++n) {
        const std::uint16_t result =
            pullFlashSection(param, n, chunk, crc32, mapWithTrailer && n + 1 == sections, out, mismatch);
        if (result != Result::Success)
            return result;
    }
    return Result::Success;
}

std::uint16_t CScanner::pullFlashSection(CParamObj* param, std::uint16_t section, std::uint16_t chunk, bool crc32,
                                         bool withTrailer, std::FILE* out, bool& mismatch)
{
    const auto progress = [this](const std::string& mark) { sameLogAndPrint(0, mark); };
    param->section = section;
    std::uint16_t result = commands->invokeCmd(SELECT_FLASH_SECTION, param);
    logAndPrint(0, SEV_INFORMATION, msg::SectionSelected(section));
    if (result != Result::Success) {
        progress("\n");
        return result;
    }

    const CFlashSectionParam* layout = configParam->getFlashSectionParam(section);
    const std::uint32_t size = layout != nullptr ? layout->getSectionSize() : 0;
    if (size > kMaxSectionSize)
        return Result::OutOfMemory;
    std::vector<std::uint8_t> data;
    try {
        data.assign(size, 0);
    } catch (const std::bad_alloc&) {
        return Result::OutOfMemory;
    }
    result = uploadSection(commands, param, chunk, data, size, progress);
    if (result != Result::Success)
        return result;
    result = checkSectionCrcs(param, section, data, crc32, mismatch);
    if (result != Result::Success)
        return result;

    if (withTrailer)
        data.insert(data.end(), 2, 0);
    if (std::fwrite(data.data(), 1, data.size(), out) != data.size()) {
        scanUtility->writeAppLog(0, SEV_ERROR, msg::PullFileNotCreated, LOG_FILE_ONLY);
        return Result::PullFileNotWritten;
    }
    return Result::Success;
}

// The scanner's CRCs of the section against those of the data read, both logged: 0, the
// failing command's code, or ReadBackCrcMismatch with mismatch set.
std::uint16_t CScanner::checkSectionCrcs(CParamObj* param, std::uint16_t section, const std::vector<std::uint8_t>& data,
                                         bool crc32, bool& mismatch)
{
    const auto progress = [this](const std::string& mark) { sameLogAndPrint(0, mark); };
    const std::uint32_t size = static_cast<std::uint32_t>(data.size());
    std::uint16_t result = commands->invokeCmd(GET_CRC16, param);
    if (result != Result::Success)
        return result;
    logAndPrint(0, SEV_INFORMATION, msg::ScannerSectionCrc16(section, param->crc16));
    if (crc32) {
        result = commands->invokeCmd(GET_CRC32, param);
        if (result != Result::Success) {
            progress("\n");
            return result;
        }
        sameLogAndPrint(0, msg::ScannerSectionCrc32(param->crc32));
    }
    progress("\n");

    const std::uint16_t crc16 = scanUtility->computeCrc16(0, data.data(), size);
    logAndPrint(0, SEV_INFORMATION, msg::DataSectionCrc16(section, crc16));
    std::uint32_t crc32Value = 0;
    if (crc32) {
        crc32Value = scanUtility->computeCrc32(0, data.data(), size);
        sameLogAndPrint(0, msg::DataSectionCrc32(crc32Value));
    }
    progress("\n");

    if (crc16 != param->crc16) {
        scanUtility->writeAppLog(0, SEV_WARNING, msg::ReadDataCrc16Mismatch, LOG_FILE_ONLY);
        mismatch = true;
        return Result::ReadBackCrcMismatch;
    }
    if (crc32 && crc32Value != param->crc32) {
        scanUtility->writeAppLog(0, SEV_WARNING, msg::ReadDataCrc32Mismatch, LOG_FILE_ONLY);
        mismatch = true;
        return Result::ReadBackCrcMismatch;
    }
    return Result::Success;
}

// Closes the pull file; a pull that succeeded has its CRC tables brought up to date and is
// published under its name.
std::uint16_t CScanner::publishFlashPull(platform::PendingFile& out, std::uint16_t result, bool mismatch)
{
    if (!out.close()) {
        scanUtility->writeAppLog(0, SEV_ERROR, msg::PullFileNotCreated, LOG_FILE_ONLY);
        return Result::PullFileNotWritten;
    }

    if (!mismatch) {
        result = scanUtility->updateCrcTable(out.tempPath().c_str(), configParam);
        if (result == Result::Success)
            scanUtility->writeAppLog(0, SEV_INFORMATION, msg::PullCrcTableUpdated, LOG_FILE_ONLY);
        else
            scanUtility->writeAppLog(0, SEV_WARNING, msg::PullCrcTableNotUpdated, LOG_FILE_ONLY);
    }
    // Only a pull that succeeded is given its name; anything less is removed with out.
    if (result != Result::Success)
        return result;
    if (!out.publish()) {
        const bool taken = errno == EEXIST;
        scanUtility->writeAppLog(0, SEV_ERROR, taken ? msg::FlashPullFileNotOverwritten : msg::PullFileNotCreated,
                                 LOG_FILE_ONLY);
        return taken ? Result::FlashPullFileExists : Result::PullFileNotWritten;
    }
    flashRead = true;
    return Result::Success;
}
