// Firmware update: checks the image, refuses a downgrade, brings the scanner into flash
// mode, then section by section skips what is already up to date and erases, writes in
// chunks (blank tails left out), commits and verifies the rest, with a bounded number of
// rewrites and one full restart. A link lost after the first erase starts a new pass.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
#include "maker/MakerIds.h"
#include "platform/clock.h"

using run::kEventSource;
using run::orEmpty;

namespace {

constexpr std::size_t kReplyBufferSize = 1000;
// With the Intel layout a scanner that reports flash size "8" has this many sections.
constexpr std::uint16_t kIntelLargeFlashSections = 67;

// FlashSection results
constexpr std::uint16_t kSectionDone = 0;
constexpr std::uint16_t kSectionRestartPass = 1;
constexpr std::uint16_t kSectionNext = 2;
constexpr std::uint16_t kSectionEndUpdate = 3;
constexpr std::uint16_t kSectionVerifyRestart = 5;

// BeginSectionUpdate's steps end with a FlashSection result above, or with one of these:
// the step is done and the next one follows, or the section reads back different.
constexpr std::uint16_t kStepDone = 6;
constexpr std::uint16_t kReadBackDiffers = 7;

// FlashBigOffset results: every chunk written, or one failed (its code is in failureCode)
constexpr std::uint16_t kChunksWritten = 0;
constexpr std::uint16_t kChunkFailed = 4;

// The leading decimal digits of a text as a number (0 when there are none).
unsigned long leadingNumber(const char* text)
{
    unsigned long value = 0;
    for (const char* p = text; std::isdigit(static_cast<unsigned char>(*p)); ++p) {
        if (value > 429496729UL)
            return 4294967295UL; // saturate rather than wrap
        value = value * 10 + static_cast<unsigned long>(*p - '0');
    }
    return value;
}

// The firmware number in an image file's name: the digits its base name starts with.
unsigned long imageNumberOf(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    return leadingNumber(slash != nullptr ? slash + 1 : path);
}

bool readAt(const std::vector<std::uint8_t>* image, std::uint32_t offset, std::uint8_t* into, std::uint32_t size)
{
    if (image == nullptr || offset > image->size() || size > image->size() - offset)
        return false;
    std::copy_n(image->begin() + offset, size, into);
    return true;
}

// Length of a section without its trailing blank blocks. Blocks are counted back from the
// end; the leading size % block bytes are kept only when some of them are not blank.
std::uint32_t lengthWithoutBlankTail(const std::uint8_t* data, std::uint32_t size, std::uint32_t block,
                                     std::uint8_t eraseByte)
{
    const auto blank = [&](std::uint32_t from, std::uint32_t count) {
        return std::all_of(data + from, data + from + count, [&](std::uint8_t b) { return b == eraseByte; });
    };
    std::uint32_t length = size;
    while (length >= block && length - block >= size % block) {
        if (!blank(length - block, block))
            return length;
        length -= block;
    }
    if (length > 0 && blank(0, length))
        return 0;
    return length;
}

} // namespace

std::uint16_t CScanner::writeFlash()
{
    CParamObj param;
    param.data.assign(kReplyBufferSize, 0);
    const char* flashMap = orEmpty(configParam->getFlashMap());
    CFlashParam* flash = configParam->getFlashParam(flashMap);
    if (flash == nullptr || !flash->getPushFlag())
        return Result::Success;
    const char* imageName = orEmpty(flash->getPushFilename());
    const std::uint16_t rewriteLimit = flash->getFlashRetry();

    announceOperation("Update Flash", msg::FirmwareUpdateBegins, msg::UpdatingFlash);

    // Read once: the bytes checked here are the bytes written, whatever happens to the file
    // by its name meanwhile.
    std::vector<std::uint8_t> imageBytes;
    std::uint16_t result = loadCheckedImage(imageName, imageBytes);
    if (result != Result::Success)
        return result;
    const std::vector<std::uint8_t>* image = &imageBytes;

    systemLogHandler->setSysLogMsgs(0, kEventSource);
    systemLogHandler->setSysLogMsgs(1, imageName);
    systemLogHandler->systemLog(EVENTTYPE_INFORMATION, EVENT_FLASH_IMAGE, 2);
    param.waitTime = static_cast<std::uint32_t>(flash->getFlashMsgWait()) * 1000;
    param.data.assign(kReplyBufferSize, 0);

    unsigned long current = 0;
    if ((result = askRunningFirmwareNumber(&param, current)) != Result::Success)
        return result;
    if (!flash->getFlashOverride()) {
        bool upToDate = false;
        result = compareFirmwareNumbers(flashMap, imageName, current, upToDate);
        if (result != Result::Success || upToDate)
            return result;
    }
    if ((result = computeImageSectionCrcs(image)) != Result::Success)
        return result;

    bool written = false;
    result = runUpdatePasses(&param, flashMap, image, rewriteLimit, written);

    if (result == Result::Success && written && current >= maker::kFlashCounterMinFirmware) {
        scanUtility->writeAppLog(0, SEV_INFORMATION, msg::CountingFlashUpdate, LOG_FILE_ONLY);
        result = commands->invokeCmd(INCREMENT_FLASH_COUNTER, &param);
    }
    if (result == Result::Success && written)
        flashWritten = true;
    return result;
}

// Reads the image file into imageBytes, checks its CRC and reads its section table: 0, or
// the code that ends the update with the reason logged.
std::uint16_t CScanner::loadCheckedImage(const char* imageName, std::vector<std::uint8_t>& imageBytes)
{
    std::uint16_t result = scanUtility->readImageFile(imageName, imageBytes)
                               ? scanUtility->compareCrcBin(imageName, imageBytes)
                               : std::uint16_t{9};
    if (result != Result::Success) {
        if (result == Result::FileCrcMismatch)
            scanUtility->writeAppLog(0, SEV_ERROR, msg::FirmwareImageCrcFailed, LOG_FILE_ONLY);
        else if (result == Result::FileNotOpened)
            scanUtility->writeAppLog(0, SEV_ERROR, msg::FirmwareImageNotOpened, LOG_FILE_ONLY);
        return result;
    }
    scanUtility->writeAppLog(0, SEV_INFORMATION, msg::FirmwareImageCrcPassed, LOG_FILE_ONLY);
    result = scanUtility->parseFlashSectionData(configParam, imageName, imageBytes);
    if (result != Result::Success && result != Result::ImageDoesNotFit)
        scanUtility->writeAppLog(0, SEV_ERROR, msg::SectionTableUnreadable, LOG_FILE_ONLY);
    return result;
}

// The number of the firmware the scanner runs into current (left 0 in flash mode): 0, or
// the failed request's code with the link closed.
std::uint16_t CScanner::askRunningFirmwareNumber(CParamObj* param, unsigned long& current)
{
    // In flash mode the scanner runs its loader, which has no firmware number to tell.
    if (commands->inFlashMode())
        return Result::Success;
    const std::uint16_t result = commands->invokeCmd(REQUEST_PART_NUMBER, param);
    if (result != Result::Success) {
        commands->close();
        return result;
    }
    current = leadingNumber(param->text());
    return Result::Success;
}

// Refuses a downgrade: upToDate when the scanner already runs this image's firmware or a
// newer one. A scanner that cannot tell its number is updated all the same.
std::uint16_t CScanner::compareFirmwareNumbers(const char* flashMap, const char* imageName, unsigned long current,
                                               bool& upToDate)
{
    if (current == 0) {
        scanUtility->writeAppLog(0, SEV_WARNING, msg::ScannerFirmwareUnknown, LOG_FILE_ONLY);
        return Result::Success;
    }
    if (current == maker::kLegacyFirmwareNumber) {
        configParam->getFlashParam(flashMap)->setSectionOverride(true);
        scanUtility->writeAppLog(0, SEV_INFORMATION,
                                 msg::OlderFirmwareWritesAllSections(static_cast<unsigned>(current)), LOG_FILE_ONLY);
        sameLogAndPrint(0, "\n");
    }
    const unsigned long imageNumber = imageNumberOf(imageName);
    if (imageNumber == 0) {
        scanUtility->writeAppLog(0, SEV_ERROR, msg::ImageNameWithoutFirmwareNumber, LOG_FILE_ONLY);
        return Result::FlashSectionInvalid;
    }
    scanUtility->writeAppLog(0, SEV_INFORMATION, msg::ImageFirmwareNumber(static_cast<unsigned>(imageNumber)),
                             LOG_FILE_ONLY);
    sameLogAndPrint(0, "\n");
    if (current >= imageNumber) {
        scanUtility->writeAppLog(0, SEV_WARNING, msg::ImageNotNewer, LOG_FILE_ONLY);
        upToDate = true;
        return Result::Success;
    }
    scanUtility->writeAppLog(0, SEV_INFORMATION, msg::ImageNewer, LOG_FILE_ONLY);
    return Result::Success;
}

// The image's own CRCs of every section, to compare with what the scanner reports.
std::uint16_t CScanner::computeImageSectionCrcs(const std::vector<std::uint8_t>* image)
{
    for (std::uint16_t n = 0; n < configParam->getFlashSections(); ++n) {
        CFlashSectionParam* section = configParam->getFlashSectionParam(n);
        if (section == nullptr)
            continue;
        std::vector<std::uint8_t> bytes(section->getSectionSize());
        if (!readAt(image, section->getOffset(), bytes.data(), section->getSectionSize())) {
            scanUtility->writeAppLog(0, SEV_ERROR, msg::ImageNotOpenedForReading, LOG_FILE_ONLY);
            return Result::FileNotOpened;
        }
        section->setCrc(scanUtility->computeCrc16(0, bytes.data(), section->getSectionSize()));
        section->setCrc32(scanUtility->computeCrc32(0, bytes.data(), section->getSectionSize()));
    }
    return Result::Success;
}

// Writes the sections in passes until all verify or the update gives up: the update's code;
// written tells whether any section was erased.
std::uint16_t CScanner::runUpdatePasses(CParamObj* param, const char* flashMap, const std::vector<std::uint8_t>* image,
                                        std::uint16_t rewriteLimit, bool& written)
{
    // Passes: each opens the link, makes sure of flash mode and visits every section.
    // Failed opens are limited by FLASHRETRY; so are passes that restart after a lost link,
    // which would otherwise go on for as long as the link keeps dropping.
    CFlashParam* flash = configParam->getFlashParam(flashMap);
    bool erased = false;
    std::uint16_t openAttempts = 0;
    unsigned passes = 0;
    std::uint16_t restartedPasses = 0;
    std::uint16_t lastSectionResult = kSectionDone;
    std::uint16_t failureCode = Result::Success;
    std::uint16_t result = Result::Success;
    for (;;) {
        bool passRestart = false;
        result = lastSectionResult == kSectionVerifyRestart ? commands->reOpen() : commands->open();
        if (result != Result::Success) {
            scanUtility->writeAppLog(0, SEV_WARNING, msg::LinkNotOpened, LOG_FILE_ONLY);
            ++openAttempts;
            // A link that just dropped (a cable jolt, a scanner restarting its loader) needs
            // a moment to come back; attempts in quick succession would all fail alike.
            if (openAttempts < rewriteLimit)
                platform::sleepMs(static_cast<std::uint32_t>(flash->getFlashModeWait()) * 1000);
        } else {
            openAttempts = 0;
            ++passes;
            failureCode = Result::Success;
            result = switchToFlashModeWhenAsked(param, flash->getPushFileMode(), flash->getFlashModeWait());
            if (result != Result::Success) {
                commands->close();
                if (!erased)
                    return result;
            } else {
                if ((result = requireFlashMode()) != 0)
                    return result;
                const std::uint16_t sectionCount = sectionCountOnScanner(param, result);
                const std::uint16_t r =
                    updateSections(sectionCount, param, erased, flashMap, written, image, rewriteLimit, failureCode);
                if (r == kSectionEndUpdate)
                    return failureCode;
                passRestart = r == kSectionRestartPass || r == kSectionVerifyRestart;
                if (passRestart)
                    lastSectionResult = r;
                else if (result == Result::Success)
                    return result;
            }
            // Another pass after a good open. The one restart after a section that would not
            // verify is bounded by sectionRestartUsed; every other reason counts here.
            const bool verifyRestart = passRestart && lastSectionResult == kSectionVerifyRestart;
            if (!verifyRestart && ++restartedPasses > rewriteLimit) {
                // The run ends with the code of the failure that made it give up: every
                // command failure that restarts a pass leaves its code, and giving up is
                // never reported as success.
                if (passRestart)
                    result = failureCode != 0 ? failureCode : 1;
                scanUtility->writeAppLog(0, SEV_ERROR, msg::UpdateGivesUp(passes, static_cast<unsigned>(result)),
                                         LOG_FILE_ONLY);
                return result;
            }
        }
        if (openAttempts >= rewriteLimit)
            return result;
    }
}

// The sections one pass visits. With the Intel layout the scanner's flash size decides, and
// result gets that request's code.
std::uint16_t CScanner::sectionCountOnScanner(CParamObj* param, std::uint16_t& result)
{
    std::uint16_t sectionCount = configParam->getFlashSections();
    if (scanUtility->getIntel()) {
        param->data.assign(kReplyBufferSize, 0);
        result = commands->invokeCmd(REQUEST_FLASH_SIZE, param);
        if (std::strcmp(param->text(), "8") == 0)
            sectionCount = kIntelLargeFlashSections;
    }
    return sectionCount;
}

// Visits the sections in order: kSectionDone when all were visited, else the result of the
// section that restarts the pass or ends the update.
std::uint16_t CScanner::updateSections(std::uint16_t sectionCount, CParamObj* param, bool& erased, const char* flashMap,
                                       bool& written, const std::vector<std::uint8_t>* image,
                                       std::uint16_t rewriteLimit, std::uint16_t& failureCode)
{
    for (std::uint16_t n = 0; n < sectionCount; ++n) {
        const std::uint16_t r = FlashSection(n, param, erased, flashMap, written, image, rewriteLimit, failureCode);
        if (r == kSectionRestartPass || r == kSectionVerifyRestart || r == kSectionEndUpdate)
            return r;
    }
    return kSectionDone;
}

std::uint16_t CScanner::FlashSection(std::uint16_t section, CParamObj* param, bool& erased, const char* flashMap,
                                     bool& written, const std::vector<std::uint8_t>* image, std::uint16_t rewriteLimit,
                                     std::uint16_t& failureCode)
{
    CFlashSectionParam* layout = configParam->getFlashSectionParam(section);
    if (layout == nullptr || !layout->getUpdateFlag()) {
        logAndPrint(0, SEV_INFORMATION, msg::SectionSkipped(section));
        sameLogAndPrint(0, "\n");
        return kSectionDone;
    }
    CFlashParam* flash = configParam->getFlashParam(flashMap);

    // A command that fails before anything was erased ends the update; after an erase the
    // scanner holds a partly written image, so a new pass writes it again.
    const auto commandFailed = [&](std::uint16_t code) {
        commands->close();
        failureCode = code;
        return erased ? kSectionRestartPass : kSectionEndUpdate;
    };

    param->section = section;
    std::uint16_t result = commands->invokeCmd(SELECT_FLASH_SECTION, param);
    if (result != Result::Success)
        return commandFailed(result);
    logAndPrint(0, SEV_INFORMATION, msg::SectionHeading(section));

    const bool crc32 = configParam->supportsCrc32();
    if (!flash->getSectionOverride()) {
        result = commands->invokeCmd(GET_CRC16, param);
        if (result != Result::Success)
            return commandFailed(result);
        if (crc32) {
            result = commands->invokeCmd(GET_CRC32, param);
            if (result != Result::Success)
                return commandFailed(result);
        }
        sameLogAndPrint(0, msg::ScannerCrc16Piece(param->crc16));
        if (crc32)
            sameLogAndPrint(0, msg::ScannerSectionCrc32(param->crc32));
        sameLogAndPrint(0, "\n");
        logAndPrint(0, SEV_INFORMATION, msg::DataSectionCrc16(section, layout->getCrc()));
        if (crc32)
            sameLogAndPrint(0, msg::DataSectionCrc32(layout->getCrc32()));
        sameLogAndPrint(0, "\n");

        const bool crc16Same = layout->getCrc() == param->crc16;
        const bool crc32Same = !crc32 || layout->getCrc32() == param->crc32;
        if (crc16Same && crc32Same)
            return kSectionNext;
        scanUtility->writeAppLog(0, SEV_INFORMATION,
                                 crc16Same ? BoundMsg(msg::OnlyCrc32Differs) : BoundMsg(msg::SectionDiffers),
                                 LOG_FILE_ONLY);
        logAndPrint(0, SEV_INFORMATION, msg::SectionErasingAndWriting(section));
    }

    bool failed = false;
    const std::uint16_t r = BeginSectionUpdate(section, param, failed, erased, written, flashMap, image, rewriteLimit,
                                               failureCode);
    if (r == kSectionEndUpdate)
        return kSectionEndUpdate;
    if (failed)
        return kSectionRestartPass;
    if (r == kSectionVerifyRestart)
        return kSectionVerifyRestart;
    return kSectionNext;
}

std::uint16_t CScanner::BeginSectionUpdate(std::uint16_t section, CParamObj* param, bool& commandFailed, bool& erased,
                                           bool& written, const char* flashMap, const std::vector<std::uint8_t>* image,
                                           std::uint16_t rewriteLimit, std::uint16_t& failureCode)
{
    for (std::uint16_t attempts = 0;;) {
        if (attempts > 0)
            logAndPrint(0, SEV_INFORMATION, msg::SectionHeading(section));

        std::uint16_t r = eraseSection(param, commandFailed, erased, written, failureCode);
        if (r != kStepDone)
            return r;
        r = writeSectionFromImage(section, param, commandFailed, flashMap, image, failureCode);
        if (r != kStepDone)
            return r;
        r = verifyWrittenSection(section, param, commandFailed, failureCode);
        if (r != kReadBackDiffers)
            return r;

        ++attempts;
        if (attempts > rewriteLimit) {
            scanUtility->writeAppLog(0, SEV_ERROR, msg::SectionNotVerifiedAfterRetries, LOG_FILE_ONLY);
            failureCode = Result::SectionNotVerified;
            if (!sectionRestartUsed) {
                sectionRestartUsed = true;
                return kSectionVerifyRestart;
            }
            return kSectionEndUpdate;
        }
    }
}

// kStepDone once the section is erased; a failure ends the update while nothing has been
// erased yet, afterwards it fails the pass (commandFailed).
std::uint16_t CScanner::eraseSection(CParamObj* param, bool& commandFailed, bool& erased, bool& written,
                                     std::uint16_t& failureCode)
{
    const std::uint16_t result = commands->invokeCmd(ERASE_SECTION, param);
    if (result != Result::Success) {
        commands->close();
        sameLogAndPrint(0, "\n");
        failureCode = result;
        if (erased) {
            commandFailed = true;
            return kSectionDone;
        }
        return kSectionEndUpdate;
    }
    written = true;
    erased = true;
    return kStepDone;
}

// Writes the section's bytes from the image without their blank tail: in one piece when
// shorter than a block, else in blocks. kStepDone when the read-back should follow.
std::uint16_t CScanner::writeSectionFromImage(std::uint16_t section, CParamObj* param, bool& commandFailed,
                                              const char* flashMap, const std::vector<std::uint8_t>* image,
                                              std::uint16_t& failureCode)
{
    CFlashParam* flash = configParam->getFlashParam(flashMap);
    const CFlashSectionParam* layout = configParam->getFlashSectionParam(section);
    const std::uint32_t block = flash->getMaxUpdateSize();
    const auto eraseByte = static_cast<std::uint8_t>(flash->getEraseByte() & 0xFF);

    const std::uint32_t size = layout->getSectionSize();
    param->extra.assign(static_cast<std::size_t>(size) + 1, 0);
    if (!readAt(image, layout->getOffset(), param->extra.data(), size)) {
        scanUtility->writeAppLog(0, SEV_ERROR, msg::ImageNotOpenedForReading, LOG_FILE_ONLY);
        failureCode = Result::FileNotOpened;
        return kSectionEndUpdate;
    }
    const std::uint32_t length =
        block == 0 ? size : lengthWithoutBlankTail(param->extra.data(), size, block, eraseByte);
    if (length == 0) {
        sameLogAndPrint(0, msg::SectionBlankAfterErase);
        sameLogAndPrint(0, "\n");
        param->extra.clear();
        return kSectionDone;
    }

    sameLogAndPrint(0, ",");
    if (length < block) {
        param->offset = 0;
        param->length = static_cast<std::uint16_t>(length);
        for (COMMANDS command : {SELECT_FLASH_SECTION_OFFSET, DOWNLOAD_TO_SECTION_OFFSET, UPDATE_DEVICE}) {
            const std::uint16_t result = commands->invokeCmd(command, param);
            if (result != Result::Success)
                return sectionLinkLost(result, param, commandFailed, failureCode);
        }
        sameLogAndPrint(0, ".\n");
    } else if (FlashBigOffset(length, param, flashMap, commandFailed, failureCode) == kChunkFailed) {
        param->extra.clear();
        return kSectionDone;
    }
    param->extra.clear();
    return kStepDone;
}

// Reads the section's CRCs back and compares them with the image's: kSectionDone when they
// match or the link was lost (commandFailed), kReadBackDiffers when they differ.
std::uint16_t CScanner::verifyWrittenSection(std::uint16_t section, CParamObj* param, bool& commandFailed,
                                             std::uint16_t& failureCode)
{
    const CFlashSectionParam* layout = configParam->getFlashSectionParam(section);
    const bool crc32 = configParam->supportsCrc32();

    std::uint16_t result = commands->invokeCmd(GET_CRC16, param);
    if (result != Result::Success)
        return sectionLinkLost(result, param, commandFailed, failureCode);
    scanUtility->writeAppLog(0, SEV_INFORMATION, msg::ScannerSectionCrc16(section, param->crc16), LOG_FILE_ONLY);
    if (crc32) {
        result = commands->invokeCmd(GET_CRC32, param);
        if (result != Result::Success) {
            scanUtility->writeAppSameLog(0, "\n");
            return sectionLinkLost(result, param, commandFailed, failureCode);
        }
        scanUtility->writeAppSameLog(0, msg::ScannerSectionCrc32(param->crc32));
    }
    scanUtility->writeAppSameLog(0, "\n");
    scanUtility->writeAppLog(0, SEV_INFORMATION, msg::DataSectionCrc16(section, layout->getCrc()), LOG_FILE_ONLY);
    if (crc32)
        scanUtility->writeAppSameLog(0, msg::DataSectionCrc32(layout->getCrc32()));
    scanUtility->writeAppSameLog(0, "\n");

    const bool crc16Same = layout->getCrc() == param->crc16;
    const bool crc32Same = !crc32 || layout->getCrc32() == param->crc32;
    if (crc16Same && crc32Same)
        return kSectionDone;

    scanUtility->writeAppLog(0, SEV_WARNING,
                             crc16Same ? BoundMsg(msg::Crc32DiffersAfterWrite) : BoundMsg(msg::Crc16DiffersAfterWrite),
                             LOG_FILE_ONLY);
    return kReadBackDiffers;
}

// A command failed while the section was written or read back: the pass fails.
std::uint16_t CScanner::sectionLinkLost(std::uint16_t code, CParamObj* param, bool& commandFailed,
                                        std::uint16_t& failureCode)
{
    failureCode = code;
    commandFailed = true;
    param->extra.clear();
    commands->close();
    return kSectionDone;
}

std::uint16_t CScanner::FlashBigOffset(std::uint32_t length, CParamObj* param, const char* flashMap,
                                       bool& commandFailed, std::uint16_t& failureCode)
{
    const std::uint32_t block = configParam->getFlashParam(flashMap)->getMaxUpdateSize();
    const std::uint32_t whole = length / block;
    const auto mark = [&](std::uint32_t k) {
        if ((k + 1) % 10 == 0)
            sameLogAndPrint(0, formatText("%ld", static_cast<long>((k + 1) * (block / 1024))));
        else
            sameLogAndPrint(0, ".");
    };
    const auto chunk = [&](std::uint32_t offset, std::uint32_t size) -> bool {
        param->offset = offset;
        param->length = static_cast<std::uint16_t>(size);
        for (COMMANDS command : {SELECT_FLASH_SECTION_OFFSET, DOWNLOAD_TO_SECTION_OFFSET, UPDATE_DEVICE}) {
            if (const std::uint16_t result = commands->invokeCmd(command, param); result != Result::Success) {
                failureCode = result;
                commandFailed = true;
                commands->close();
                return false;
            }
        }
        return true;
    };
    for (std::uint32_t k = 0; k < whole; ++k) {
        if (!chunk(k * block, block))
            return kChunkFailed;
        mark(k);
    }
    if (length % block != 0) {
        if (!chunk(whole * block, length % block))
            return kChunkFailed;
        mark(whole);
    }
    sameLogAndPrint(0, "\n");
    return kChunksWritten;
}
