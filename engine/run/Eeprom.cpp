// EEPROM pull and push. The EEPROM is one flash section, moved in a single transfer:
// EEPROMSIZE bytes when pulled, twice that when pushed (the user definition half, then the
// image half). The pull file is the data followed by its CRC-16, low byte first.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/Result.h"
#include "engine/commands/Commands.h"
#include "engine/config/ConfigParam.h"
#include "engine/config/ParamObj.h"
#include "engine/run/Scanner.h"
#include "engine/util/MessageFormat.h"
#include "engine/util/ScanUtility.h"
#include "engine/run/RunHelpers.h"
#include "engine/util/SystemLogHandler.h"
#include "platform/fileio.h"
#include "platform/inputfile.h"

using run::kEventSource;

namespace {

// Where the push image keeps the length of the user definition data.
constexpr std::size_t kUserDefinitionLengthOffset = 278;

// Reads a push file whole and checks its CRC: 0, 9 when it cannot be read, or the check's
// code. A failed check is logged as crcFailed, an unreadable file as notOpened.
std::uint16_t readCheckedFile(CScanUtility& utility, const char* fileName, std::vector<std::uint8_t>& bytes,
                              Msg<> crcFailed, Msg<> notOpened)
{
    const std::uint16_t result =
        utility.readImageFile(fileName, bytes) ? utility.compareCrcBin(fileName, bytes) : std::uint16_t{9};
    // Only these two codes get a log line here; any other nonzero code from compareCrcBin goes
    // back to the caller unlogged.
    if (result == Result::FileCrcMismatch)
        utility.writeAppLog(0, SEV_ERROR, crcFailed, LOG_FILE_ONLY);
    else if (result == Result::FileNotOpened)
        utility.writeAppLog(0, SEV_ERROR, notOpened, LOG_FILE_ONLY);
    return result;
}

} // namespace

// Runs only when the configured maps give both EEPROM and flash settings and a pull is asked for;
// otherwise it reports success without touching the scanner. The steps run in a fixed order:
// refuse a taken name, enter flash mode, upload, write the file. Any failure returns its code at
// once, leaving eepromRead false.
std::uint16_t CScanner::readEeprom()
{
    CParamObj param;
    CEepromParam* eeprom = configParam->getEepromParam(configParam->getEepromMap());
    CFlashParam* flash = configParam->getFlashParam(configParam->getFlashMap());
    if (eeprom == nullptr || flash == nullptr || !eeprom->getPullFlag())
        return Result::Success;

    announceOperation("Read EEPROM", msg::EepromPullBegins, msg::ReadingEeprom);
    param.busy = true;

    // A missing pull name becomes an empty string, so the name check and PendingFile below are
    // never handed a null pointer.
    const char* pullFile = eeprom->getPullFilename() != nullptr ? eeprom->getPullFilename() : "";
    // This check comes before flash mode is entered, so a name clash is reported before any
    // transfer. writeEepromPullFile checks again when it publishes.
    if (platform::nameTaken(pullFile)) {
        scanUtility->writeAppLog(0, SEV_ERROR, msg::EepromPullFileNotOverwritten, LOG_FILE_ONLY);
        scanUtility->writeAppLog(0, SEV_ERROR, formatText("%s is already there.\n", pullFile), LOG_FILE_ONLY);
        return Result::EepromPullFileExists;
    }
    // Flash mode is entered with the flash settings but with the EEPROM's own pull mode.
    std::uint16_t result = enterFlashModeForTransfer(&param, *flash, eeprom->getPullFileMode());
    if (result != Result::Success)
        return result;
    if ((result = uploadEeprom(&param, *eeprom)) != Result::Success)
        return result;
    // uploadEeprom leaves size + 1 bytes in param.data. Only the first size bytes go into the
    // file, and the CRC covers the same bytes.
    if ((result = writeEepromPullFile(pullFile, param.data, eeprom->getEepromSize())) != Result::Success)
        return result;

    param.busy = false;
    // Set only once the file has been published under its name.
    eepromRead = true;
    return Result::Success;
}

// Uses the same gates as readEeprom, with the push flag. Both files are read and checked and the
// download is composed before flash mode is entered, so a bad file never leaves the scanner half
// written.
std::uint16_t CScanner::writeEeprom()
{
    CParamObj param;
    CEepromParam* eeprom = configParam->getEepromParam(configParam->getEepromMap());
    CFlashParam* flash = configParam->getFlashParam(configParam->getFlashMap());
    if (eeprom == nullptr || flash == nullptr || !eeprom->getPushFlag())
        return Result::Success;

    announceOperation("Update EEPROM", msg::EepromPushBegins, msg::UpdatingEeprom);
    param.busy = true;

    const char* pushFile = eeprom->getPushFilename() != nullptr ? eeprom->getPushFilename() : "";
    // The user definition file name gets the same null-to-empty rule as the push name.
    const char* userFile = eeprom->getEeUserDefinitionFile() != nullptr ? eeprom->getEeUserDefinitionFile() : "";
    // Each file is read once: the bytes checked are the bytes sent, whatever happens to the
    // files by their names meanwhile.
    std::vector<std::uint8_t> pushBytes;
    std::vector<std::uint8_t> userBytes;
    std::uint16_t result = readEepromPushFiles(pushFile, pushBytes, userFile, userBytes);
    if (result != Result::Success)
        return result;
    // Both halves are checked and put together before the scanner is touched.
    std::vector<std::uint8_t> download;
    unsigned lengthField = 0;
    // lengthField comes back from composition only so downloadEeprom can log it.
    result = composeEepromDownload(*eeprom, pushFile, pushBytes, userFile, userBytes, download, lengthField);
    if (result != Result::Success)
        return result;

    result = enterFlashModeForTransfer(&param, *flash, eeprom->getPushFileMode());
    if (result != Result::Success)
        return result;
    // The composed buffer is moved on, so download here is left valid but unspecified.
    if ((result = downloadEeprom(&param, *eeprom, std::move(download), lengthField)) != Result::Success)
        return result;
    // The scanner restarts itself after an EEPROM write; no closing reset.
    resetOnExit = false;

    param.busy = false;
    eepromWritten = true;
    return Result::Success;
}

// Issues three commands in order: select the EEPROM section, set offset 0 and length to the EEPROM
// size, then upload. At trace level 0 the progress line ends with ".\n" on success, or with a bare
// newline through failed.
std::uint16_t CScanner::uploadEeprom(CParamObj* param, const CEepromParam& eeprom)
{
    const bool traceZero = configParam->getMiscParam()->getTraceLevel() == 0;
    const auto failed = [&](std::uint16_t code) {
        if (traceZero)
            scanUtility->writeAppSameLog(0, "\n");
        return code;
    };
    param->section = eeprom.getEepromSection();
    std::uint16_t result = commands->invokeCmd(SELECT_FLASH_SECTION, param);
    // The selected section is logged whatever the selection's result, before that result is
    // checked.
    scanUtility->writeAppLog(0, SEV_INFORMATION, msg::SectionSelected(param->section), LOG_FILE_ONLY);
    if (result != Result::Success)
        return failed(result);

    const std::uint16_t size = eeprom.getEepromSize();
    param->offset = 0;
    param->length = size;
    result = commands->invokeCmd(SELECT_FLASH_SECTION_OFFSET, param);
    if (result != Result::Success)
        return failed(result);
    // The zero-filled reply buffer is one byte longer than the EEPROM. For example, size 2048
    // gives 2049 bytes.
    param->data.assign(static_cast<std::size_t>(size) + 1, 0);
    result = commands->invokeCmd(UPLOAD_FROM_SECTION_OFFSET, param);
    if (result != Result::Success)
        return failed(result);
    if (traceZero)
        scanUtility->writeAppSameLog(0, ".\n");
    return Result::Success;
}

// The data and CRC are written through PendingFile, closed, then published under pullFile. Each
// failing stage logs PullFileNotCreated, except a publish refused because the name is taken.
std::uint16_t CScanner::writeEepromPullFile(const char* pullFile, const std::vector<std::uint8_t>& data,
                                            std::uint16_t size)
{
    // Published whole under the pull name; a file that appeared there since the check before
    // the transfer is never overwritten.
    platform::PendingFile out(pullFile);
    if (out.file() == nullptr) {
        scanUtility->writeAppLog(0, SEV_ERROR, msg::PullFileNotCreated, LOG_FILE_ONLY);
        return Result::PullFileNotWritten;
    }
    // The CRC-16 is seeded with 0 over exactly size bytes and stored low byte first. For example,
    // 0x1234 is written as 0x34, 0x12.
    const std::uint16_t crc = scanUtility->computeCrc16(0, data.data(), size);
    const std::uint8_t crcBytes[2] = {static_cast<std::uint8_t>(crc & 0xFF), static_cast<std::uint8_t>(crc >> 8)};
    // The && short-circuits, so the CRC is not written after a short data write.
    const bool written =
        std::fwrite(data.data(), 1, size, out.file()) == size && std::fwrite(crcBytes, 1, 2, out.file()) == 2;
    // A failing close counts as a failed write, because the bytes are only known to be on disk
    // once it succeeds.
    if (!written || !out.close()) {
        scanUtility->writeAppLog(0, SEV_ERROR, msg::PullFileNotCreated, LOG_FILE_ONLY);
        return Result::PullFileNotWritten;
    }
    if (!out.publish()) {
        // errno is read straight after publish, before any logging call could change it.
        const bool taken = errno == EEXIST;
        scanUtility->writeAppLog(0, SEV_ERROR, taken ? msg::EepromPullFileNotOverwritten : msg::PullFileNotCreated,
                                 LOG_FILE_ONLY);
        return taken ? Result::EepromPullFileExists : Result::PullFileNotWritten;
    }
    return Result::Success;
}

// The image is read and checked first; the user definition file is not read at all if the image
// fails. The system log entry naming both files is raised only after both CRCs pass.
std::uint16_t CScanner::readEepromPushFiles(const char* pushFile, std::vector<std::uint8_t>& pushBytes,
                                            const char* userFile, std::vector<std::uint8_t>& userBytes)
{
    std::uint16_t result =
        readCheckedFile(*scanUtility, pushFile, pushBytes, msg::EepromImageCrcFailed, msg::EepromImageNotOpened);
    if (result != Result::Success)
        return result;
    scanUtility->writeAppLog(0, SEV_INFORMATION, msg::EepromImageCrcPassed, LOG_FILE_ONLY);
    result =
        readCheckedFile(*scanUtility, userFile, userBytes, msg::UserDefinitionCrcFailed, msg::UserDefinitionNotOpened);
    if (result != Result::Success)
        return result;
    systemLogHandler->setSysLogMsgs(0, kEventSource);
    systemLogHandler->setSysLogMsgs(1, pushFile);
    systemLogHandler->setSysLogMsgs(2, userFile);
    // The count 3 matches the three message slots filled just above.
    systemLogHandler->systemLog(EVENTTYPE_INFORMATION, EVENT_EEPROM_FILES, 3);
    scanUtility->writeAppLog(0, SEV_INFORMATION, msg::UserDefinitionCrcPassed, LOG_FILE_ONLY);
    return Result::Success;
}

// Builds a buffer of twice the EEPROM size. The first half holds lengthField + 1 user definition
// bytes followed by zeros; the second half holds the first size image bytes. For example, size
// 1024 with bytes 0x10, 0x02 at offsets 278 and 279 gives lengthField 0x0210 = 528. Then 529 user
// bytes go to 0..528 and the image to 1024..2047.
std::uint16_t CScanner::composeEepromDownload(const CEepromParam& eeprom, const char* pushFile,
                                              const std::vector<std::uint8_t>& pushBytes, const char* userFile,
                                              const std::vector<std::uint8_t>& userBytes,
                                              std::vector<std::uint8_t>& download, unsigned& lengthField)
{
    // An image shorter than the EEPROM, or a length field that would run past the user
    // definition half, is refused rather than cut or padded into the device.
    const std::uint16_t size = eeprom.getEepromSize();
    // The second test makes sure bytes 278 and 279 exist even when the EEPROM itself is smaller
    // than 280 bytes.
    if (pushBytes.size() < size || pushBytes.size() < kUserDefinitionLengthOffset + 2u) {
        scanUtility->writeAppLog(0, SEV_ERROR, msg::EepromImageTooShort(pushFile, static_cast<unsigned>(size)),
                                 LOG_FILE_ONLY);
        return Result::EepromFilesDoNotFit;
    }
    // The length field is little-endian: low byte first.
    lengthField = static_cast<unsigned>(pushBytes[kUserDefinitionLengthOffset]) |
                  (static_cast<unsigned>(pushBytes[kUserDefinitionLengthOffset + 1]) << 8);
    // lengthField is at most 65535, so adding 1 cannot overflow unsigned. A value of size or more
    // would spill user data into the image half.
    if (lengthField + 1 > size) {
        scanUtility->writeAppLog(
            0, SEV_ERROR, msg::UserDefinitionLengthTooLong(pushFile, lengthField + 1, static_cast<unsigned>(size)),
            LOG_FILE_ONLY);
        return Result::EepromFilesDoNotFit;
    }
    // The user definition data must be there in full: zeros in place of missing bytes
    // would be written into the scanner as if they were its definitions.
    if (userBytes.size() < lengthField + 1u) {
        scanUtility->writeAppLog(0, SEV_ERROR, msg::UserDefinitionFileTooShort(userFile, lengthField + 1),
                                 LOG_FILE_ONLY);
        return Result::EepromFilesDoNotFit;
    }
    // Image bytes past size, and user bytes past lengthField + 1, are not sent.
    download.assign(static_cast<std::size_t>(size) * 2, 0);
    std::copy_n(userBytes.begin(), lengthField + 1, download.begin());
    std::copy_n(pushBytes.begin(), size, download.begin() + size);
    return Result::Success;
}

// Issues four commands in order: select the section, set offset 0 with length covering both
// halves, download from param->extra, then UPDATE_DEVICE. A failed selection returns without the
// trace newline; later failures go through failed.
std::uint16_t CScanner::downloadEeprom(CParamObj* param, const CEepromParam& eeprom, std::vector<std::uint8_t> download,
                                       unsigned lengthField)
{
    const bool traceZero = configParam->getMiscParam()->getTraceLevel() == 0;
    const auto failed = [&](std::uint16_t code) {
        if (traceZero)
            scanUtility->writeAppSameLog(0, "\n");
        return code;
    };
    param->section = eeprom.getEepromSection();
    std::uint16_t result = commands->invokeCmd(SELECT_FLASH_SECTION, param);
    if (result != Result::Success)
        return result;
    scanUtility->writeAppLog(0, SEV_INFORMATION, msg::SectionSelected(param->section), LOG_FILE_ONLY);

    param->offset = 0;
    // The length covers both halves. For example, an EEPROM of 1024 bytes gives 2048.
    param->length = static_cast<std::uint16_t>(eeprom.getEepromSize() * 2);
    result = commands->invokeCmd(SELECT_FLASH_SECTION_OFFSET, param);
    if (result != Result::Success)
        return failed(result);
    // The composed halves travel in param->extra, not in param.data.
    param->extra = std::move(download);
    result = commands->invokeCmd(DOWNLOAD_TO_SECTION_OFFSET, param);
    if (result != Result::Success)
        return failed(result);
    result = commands->invokeCmd(UPDATE_DEVICE, param);
    if (result != Result::Success)
        return failed(result);

    if (traceZero)
        scanUtility->writeAppSameLog(0, ".\t\n");
    // The logged value is the raw field, one less than the number of user bytes sent.
    scanUtility->writeAppLog(0, SEV_INFORMATION, msg::EepromUserDefinitionLength(lengthField), LOG_FILE_ONLY);
    scanUtility->writeAppSameLog(0, "\n");
    return Result::Success;
}
