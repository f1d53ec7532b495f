// Firmware image files: parsing the section table into the configuration, the check that
// an image fits the connected scanner, the whole-file CRC check before a push, and the
// rewrite of the CRC tables of an image pulled from a scanner.
//
// Image files are untrusted input: every read is checked against the file's size through
// the layout reader (FlashImageLayout.h), and a file too short for what its own header
// declares is refused with Result::ImageMalformed and a line in the log.
#include <cstring>
#include <string>
#include <vector>

#include "engine/Result.h"
#include "engine/config/ConfigParam.h"
#include "engine/util/Crc.h"
#include "engine/util/FlashImageLayout.h"
#include "engine/util/MessageFormat.h"
#include "engine/util/ScanUtility.h"
#include "maker/MakerIds.h"
#include "platform/fileio.h"
#include "platform/inputfile.h"

namespace {

// Whole-string, case-sensitive comparison, so a fixed-width code read from an image matches only a
// model constant of exactly that width and content.
bool modelIs(const std::string& code, const char* model)
{
    return code == model;
}

// High byte first: 0x1234 stored at `at` gives 0x12 then 0x34. There is no bounds check, so the
// caller must make sure at + 1 lies inside bytes.
void storeBe16(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint16_t value)
{
    bytes[at] = static_cast<std::uint8_t>(value >> 8);
    bytes[at + 1] = static_cast<std::uint8_t>(value & 0xFF);
}

// Low byte first: 0x1234 gives 0x34 then 0x12. As with storeBe16, the caller keeps at + 1 inside
// bytes.
void storeLe16(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint16_t value)
{
    bytes[at] = static_cast<std::uint8_t>(value & 0xFF);
    bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

// Byte i takes bits 8i to 8i+7, so 0x11223344 is written as 44 33 22 11.
void storeLe32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Writes to the log file only. The memory form passes a null name, which the line shows as
// "(memory)".
void logImageProblem(CScanUtility& utility, const char* fileName, const std::string& problem)
{
    utility.writeAppLog(0, SEV_ERROR,
                formatText("Image %s is malformed: %s.", fileName != nullptr ? fileName : "(memory)", problem.c_str()),
                LOG_FILE_ONLY);
}

// Fills the configuration's section table from a header that was read and checked whole,
// with the log lines of the parser (the file form logs more than the memory form).
void applySectionTable(CScanUtility& utility, CConfigParam* config, const image::SectionTable& table, bool fromFile)
{
    // setFlashSections comes first. The loop after it creates the section entries that the later
    // loops fetch with getFlashSectionParam, so all three loops rely on it running before them.
    const auto count = static_cast<std::uint16_t>(table.sections.size());
    config->setFlashSections(count);
    // The file form also shows the section count on screen. The memory form logs it to the file
    // only and closes the line itself.
    if (fromFile) {
        utility.writeAppLog(0, SEV_INFORMATION, msg::ImageSectionCount(count), LOG_SCREEN_AND_FILE);
    } else {
        utility.writeAppLog(0, SEV_INFORMATION, msg::ImageSectionCount(count), LOG_FILE_ONLY);
        utility.writeAppSameLog(0, "\n");
    }
    for (std::uint16_t i = 0; i < count; ++i)
        config->addFlashSectionParam(i)->setCrc(table.sections[i].crc16);
    // Update flags are always stored, but the per-section lines about them are logged only for the
    // file form.
    for (std::uint16_t i = 0; i < count; ++i) {
        const bool update = table.sections[i].update;
        config->getFlashSectionParam(i)->setUpdateFlag(update);
        if (fromFile) {
            utility.writeAppLog(0, SEV_INFORMATION,
                                update ? msg::SectionMarkedForUpdate(i) : msg::SectionNotMarkedForUpdate(i),
                                LOG_FILE_ONLY);
            utility.writeAppSameLog(0, "\n");
        }
    }
    for (std::uint16_t i = 0; i < count; ++i) {
        const image::Section& s = table.sections[i];
        CFlashSectionParam* section = config->getFlashSectionParam(i);
        section->setOffset(s.offset);
        // A size left unset by a successor at offset 0 is not touched, as the header says
        // nothing about it.
        const bool sizeKnown = (i + 1 < count) ? table.sections[i + 1].offset != 0 : true;
        // With offsets {0x0, 0x8000, 0x0}, section 1 is followed by offset 0, so its size stays as
        // before and gets no log line. The last section has no successor, so its size is always
        // stored.
        if (sizeKnown) {
            section->setSectionSize(s.size);
            utility.writeAppLog(0, SEV_INFORMATION, msg::SectionLayout(i, s.offset, s.size), LOG_FILE_ONLY);
            utility.writeAppSameLog(0, "\n");
        }
    }
    utility.writeAppLog(0, SEV_INFORMATION, msg::SectionTableRead, LOG_FILE_ONLY);
}

} // namespace

// bytes is cleared first, so a failure always leaves it empty. A null or empty name fails without
// a log line. Any other failure logs the platform reader's reason, which includes files larger
// than kMaxImageFileSize.
bool CScanUtility::readImageFile(const char* fileName, std::vector<std::uint8_t>& bytes)
{
    bytes.clear();
    if (fileName == nullptr || *fileName == '\0')
        return false;
    std::string why;
    if (platform::readInputFile(fileName, platform::kMaxImageFileSize, bytes, &why))
        return true;
    writeAppLog(0, SEV_ERROR, msg::FileUnreadable(fileName, why.c_str()), LOG_FILE_ONLY);
    return false;
}

// Reads the push file named for the configuration's current flash map. A missing flash entry, a
// missing name or an unreadable file all give PushImageNotOpened.
std::uint16_t CScanUtility::parseFlashSectionData(CConfigParam* config)
{
    if (config == nullptr)
        return Result::PushImageNotOpened;
    const CFlashParam* flash = config->getFlashParam(config->getFlashMap());
    const char* fileName = flash != nullptr ? flash->getPushFilename() : nullptr;
    std::vector<std::uint8_t> bytes;
    if (!readImageFile(fileName, bytes))
        return Result::PushImageNotOpened;
    return parseFlashSectionData(config, fileName, bytes);
}

std::uint16_t CScanUtility::parseFlashSectionData(CConfigParam* config, const char* fileName,
                                                  const std::vector<std::uint8_t>& bytes)
{
    if (config == nullptr)
        return Result::PushImageNotOpened;
    writeAppLog(0, SEV_INFORMATION, msg::ReadingSectionTable, LOG_FILE_ONLY);

    // The marker is checked against the file size before it is read, so a short file is refused
    // instead of being read past its end.
    if (!image::fits(bytes.size(), image::kMarkerOffset, image::kMarkerSize)) {
        logImageProblem(*this, fileName, formatText("%u bytes end before the processor marker at 0x%X",
                                             static_cast<unsigned>(bytes.size()),
                                             static_cast<unsigned>(image::kMarkerOffset)));
        return Result::ImageMalformed;
    }
    const std::string marker(reinterpret_cast<const char*>(&bytes[image::kMarkerOffset]), image::kMarkerSize);
    // The marker picks the layout. intel_ is assigned only on this branch, and readSectionTable
    // below uses it through layoutFor.
    if (marker == image::kPxaLayout.marker) {
        intel_ = true;
        if (!image::fits(bytes.size(), image::kModelCodeOffset, image::kModelCodeSize)) {
            logImageProblem(*this, fileName, formatText("%u bytes end before the model code at 0x%X",
                                                 static_cast<unsigned>(bytes.size()),
                                                 static_cast<unsigned>(image::kModelCodeOffset)));
            return Result::ImageMalformed;
        }
        const std::string code(reinterpret_cast<const char*>(&bytes[image::kModelCodeOffset]),
                               image::kModelCodeSize);
        // A code of no "PXA" model marks an image made for no known scanner: it fits none,
        // rather than keeping the code held before (model B) and fitting flash map "01".
        imageModelCode_ = maker::kModelNotValid;
        for (const char* known : {maker::kModelB, maker::kModelD, maker::kModelC, maker::kModelUniversal}) {
            if (modelIs(code, known)) {
                imageModelCode_ = known;
                break;
            }
        }
    } else if (marker == image::kBinLayout.marker) {
        imageModelCode_ = maker::kModelA;
    } else {
        imageModelCode_ = maker::kModelNotValid;
    }

    // The target check runs before the section table is read, so an image for another scanner
    // leaves the configuration's sections untouched.
    if (!validateTarget(config->getFlashMap()))
        return Result::ImageDoesNotFit;

    image::SectionTable table;
    // The second check runs only if the first found nothing, so the log gets the first problem
    // found.
    std::string problem = image::readSectionTable(bytes.data(), bytes.size(), image::layoutFor(intel_), table);
    if (problem.empty())
        problem = image::checkSectionsInside(table, bytes.size());
    if (!problem.empty()) {
        logImageProblem(*this, fileName, problem);
        return Result::ImageMalformed;
    }
    applySectionTable(*this, config, table, true);
    return Result::Success;
}

// Parses a header already in memory with the layout chosen by the last file parse through intel_,
// so it depends on that call having run. A null configuration gives ImageMalformed here rather
// than PushImageNotOpened.
std::uint16_t CScanUtility::parseFlashSectionData(CConfigParam* config, const std::uint8_t* header, std::size_t size)
{
    if (config == nullptr)
        return Result::ImageMalformed;
    image::SectionTable table;
    const std::string problem = image::readSectionTable(header, size, image::layoutFor(intel_), table);
    writeAppLog(0, SEV_INFORMATION, msg::ReadingSectionTable, LOG_FILE_ONLY);
    if (!problem.empty()) {
        logImageProblem(*this, nullptr, problem);
        return Result::ImageMalformed;
    }
    applySectionTable(*this, config, table, false);
    return Result::Success;
}

// modelASeen_ is set once flash map "00" meets a model A image, and nothing here clears it. Trace:
// a BIN image on "00" sets it and returns true when intel_ is false. A PXA image after that
// returns false. Universal PXA images fit any map while modelASeen_ is false.
bool CScanUtility::validateTarget(const char* flashId)
{
    const std::string id = flashId != nullptr ? flashId : "";
    if (id == "00" && modelIs(imageModelCode_, maker::kModelA))
        modelASeen_ = true;
    if (!intel_ && modelASeen_)
        return true;
    if (intel_ && !modelASeen_) {
        return (modelIs(imageModelCode_, maker::kModelB) && id == "01") ||
               (modelIs(imageModelCode_, maker::kModelC) && id == "02") ||
               (modelIs(imageModelCode_, maker::kModelD) && id == "03") ||
               modelIs(imageModelCode_, maker::kModelUniversal);
    }
    return false;
}

std::uint16_t CScanUtility::compareCrcBinFile(const char* fileName)
{
    std::vector<std::uint8_t> bytes;
    if (!readImageFile(fileName, bytes))
        return Result::FileNotOpened;
    return compareCrcBin(fileName, bytes);
}

// The last two bytes hold the CRC-16 (seed 0) of everything before them, in the order
// updateCrcTable writes with storeLe16. For a 10-byte file, bytes 0 to 7 are checked against bytes
// 8 and 9.
std::uint16_t CScanUtility::compareCrcBin(const char* fileName, const std::vector<std::uint8_t>& bytes)
{
    if (bytes.size() < 2) {
        // Too short to carry its own CRC: the check cannot hold.
        logImageProblem(*this, fileName, formatText("%u bytes cannot hold a CRC", static_cast<unsigned>(bytes.size())));
        return Result::FileCrcMismatch;
    }
    const std::size_t dataSize = bytes.size() - 2;
    const std::uint16_t stored = image::readLe16(&bytes[dataSize]);
    const std::uint16_t computed = crc::crc16(0, bytes.data(), dataSize);
    // The stored value is printed high byte first, so its text lines up with the %.4X form of the
    // computed value.
    writeAppLog(0, SEV_INFORMATION, msg::FileCrc16Stored(formatText("%.2X%.2X", stored >> 8, stored & 0xFF).c_str()),
                LOG_FILE_ONLY);
    writeAppLog(0, SEV_INFORMATION, msg::FileCrc16Computed(formatText("%.4X", computed).c_str()), LOG_FILE_ONLY);
    return stored == computed ? Result::Success : Result::FileCrcMismatch;
}

// Each checksum is written before any checksum that covers it. In order: the BIN second-block CRC,
// then the section lists, then the header CRC over everything before headerCrcOffset, and last the
// whole-file CRC over all but the final two bytes.
std::uint16_t CScanUtility::updateCrcTable(const char* fileName, CConfigParam* config)
{
    std::vector<std::uint8_t> bytes;
    if (!readImageFile(fileName, bytes))
        return Result::PullFileNotReadBack;
    if (!platform::isWritableFile(fileName))
        return Result::PullFileNotWritten;
    if (config == nullptr)
        return Result::ImageMalformed;

    const image::Layout& layout = image::layoutFor(intel_);
    const std::size_t size = bytes.size();
    const std::size_t count = config->getFlashSections();
    // Sections 0 and 1 are the two 32 KiB blocks of the header area, so a pulled image has
    // at least those two sections and 64 KiB; the lists must end before the header CRC.
    constexpr std::size_t kHeaderBlocks = 0x10000;
    std::string problem;
    // Indexes 0 and 1 and the list offsets below are only valid after these checks: at least two
    // sections, 64 KiB of data, and lists that fit before the header CRC.
    if (count < 2)
        problem = formatText("%u sections, a pulled image has at least 2", static_cast<unsigned>(count));
    else if (size < kHeaderBlocks)
        problem = formatText("%u bytes, a pulled image has at least %u", static_cast<unsigned>(size),
                             static_cast<unsigned>(kHeaderBlocks));
    else if (count > image::maxSections(layout))
        problem = formatText("%u sections do not fit the CRC lists of the header", static_cast<unsigned>(count));
    if (!problem.empty()) {
        logImageProblem(*this, fileName, problem);
        return Result::ImageMalformed;
    }

    // The second-block CRC is stored before any section CRC is computed, so a section that spans
    // it sees the new value.
    if (!intel_) {
        const std::size_t from = image::kBinSecondBlockStart;
        storeBe16(bytes, image::kBinSecondBlockCrcOffset,
                  crc::crc16(0, &bytes[from], image::kBinSecondBlockCrcOffset - from));
    }

    // Sections 0 and 1 are the fixed 32 KiB halves of the header area. From index 2, sections
    // follow one another from firstPulledSectionStart with the configured sizes, clipped at the
    // end of the file. Example: size 0x30000, start 0x10000 and section 2 of 0x28000 is clipped to
    // 0x20000. The loop then stops, and the later sections keep CRCs of 0.
    std::vector<std::uint16_t> crc16List(count, 0);
    std::vector<std::uint32_t> crc32List(count, 0);
    crc32List[0] = crc::crc32(0, &bytes[0], 0x8000);
    crc32List[1] = crc::crc32(0, &bytes[0x8000], 0x8000);
    std::size_t position = layout.firstPulledSectionStart;
    for (std::size_t i = 2; i < count && position < size; ++i) {
        const CFlashSectionParam* section = config->getFlashSectionParam(static_cast<std::uint16_t>(i));
        std::size_t length = section != nullptr ? section->getSectionSize() : 0;
        if (length > size - position)
            length = size - position;
        crc16List[i] = crc::crc16(0, &bytes[position], length);
        crc32List[i] = crc::crc32(0, &bytes[position], length);
        position += length;
    }

    // BIN images store the byte length of the CRC-16 list, its low byte only. Five sections give
    // 10.
    if (!intel_)
        bytes[image::kLengthOffset] = static_cast<std::uint8_t>((2 * count) & 0xFF);
    for (std::size_t i = 0; i < count; ++i) {
        storeLe16(bytes, image::kCrc16ListOffset + 2 * i, crc16List[i]);
        storeLe32(bytes, layout.crc32ListOffset + 4 * i, crc32List[i]);
    }
    storeBe16(bytes, layout.headerCrcOffset, crc::crc16(0, bytes.data(), layout.headerCrcOffset));
    // The whole-file CRC is written last, because it covers every byte changed above.
    storeLe16(bytes, size - 2, crc::crc16(0, bytes.data(), size - 2));

    // Written to a temporary file and renamed over the pull file, so a crash leaves the
    // pulled image as it was rather than half rewritten.
    if (!platform::replaceFile(fileName, bytes.data(), bytes.size()))
        return Result::PullFileNotWritten;
    // The pull file now carries the rewritten tables, and compareCrcBin accepts it as long as it
    // still matches the final CRC.
    return Result::Success;
}
