// qlxkv-imageinfo: prints what a firmware image file holds, so that a technician can check
// an image before pushing it: processor marker, model code and the scanners it is for, the
// section table (offset, size, update flag, CRC-16 and CRC-32 of each section), the header
// CRCs and whether the whole-file CRC holds.
//
//   qlxkv-imageinfo [-h|--help] [-V|--version] IMAGE
//
// Exit status: 0 the image reads whole and its whole-file CRC holds; 1 the whole-file CRC
// does not hold; 2 a wrong command line (as every tool of the package); 3 the file cannot
// be read or its header is malformed.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <getopt.h>
#include <string>
#include <vector>

#include "engine/util/Crc.h"
#include "engine/util/FlashImageLayout.h"
#include "maker/MakerIds.h"
#include "platform/inputfile.h"
#include "version/Version.h"

namespace {

// The statuses are ranked when set: a header or section-table problem (3) is kept even when the
// whole-file CRC also fails, because kCrcFails is only set while the status is still kGood.
enum ExitStatus { kGood = 0, kCrcFails = 1, kUsage = 2, kUnreadable = 3 };

// For a BIN image (pxa false) the code is not looked at and model A is always returned. A PXA code
// is compared with the maker constants in turn, and a code matching none of them gets the
// "unknown" text.
const char* modelMeaning(const std::string& code, bool pxa)
{
    if (!pxa)
        return "model A, flash map 00";
    if (code == maker::kModelB)
        return "model B, flash map 01";
    if (code == maker::kModelC)
        return "model C, flash map 02";
    if (code == maker::kModelD)
        return "model D, flash map 03";
    if (code == maker::kModelUniversal)
        return "universal, every PXA flash map";
    return "unknown: the scanner's flash map decides with the model code of the last known image";
}

// Only prints the comparison. The caller decides whether a failed match changes the exit status,
// and only the whole-file CRC does.
void printCrcLine(const char* what, std::size_t at, std::uint16_t stored, std::uint16_t computed)
{
    std::printf("%s at 0x%zX: stored %04X, computed %04X  %s\n", what, at, stored, computed,
                stored == computed ? "holds" : "DOES NOT HOLD");
}

void printUsage(std::FILE* to)
{
    std::fprintf(to, "Usage: qlxkv-imageinfo IMAGE\n"
                     "  Prints the marker, model code, section table and CRCs of a firmware image\n"
                     "  and whether its whole-file CRC holds.\n"
                     "  -h, --help     print this help and exit\n"
                     "  -V, --version  print the version and exit\n");
}

} // namespace

int main(int argc, char** argv)
{
    static const struct option kLongOptions[] = {
        {"help", no_argument, nullptr, 'h'}, {"version", no_argument, nullptr, 'V'}, {nullptr, 0, nullptr, 0}};
    // Any option other than -h or -V, including the '?' that getopt_long returns for an unknown
    // one, prints the usage to stderr and exits with 2.
    for (int c; (c = getopt_long(argc, argv, "hV", kLongOptions, nullptr)) != -1;) {
        if (c == 'h') {
            printUsage(stdout);
            return kGood;
        }
        if (c == 'V') {
            std::printf("qlxkv-imageinfo %s\n", QLXKV_VERSION);
            return kGood;
        }
        printUsage(stderr);
        return kUsage;
    }
    // Exactly one operand must remain after the options. Zero and two or more get different
    // messages but the same status 2.
    if (argc - optind != 1) {
        std::fprintf(stderr, "qlxkv-imageinfo: %s\n", optind == argc ? "no image named" : "one image at a time");
        printUsage(stderr);
        return kUsage;
    }
    const char* name = argv[optind];
    std::vector<std::uint8_t> bytes;
    std::string why;
    // The file is read whole up to the platform's image size limit. On failure `why` holds the
    // reason and nothing else is printed.
    if (!platform::readInputFile(name, platform::kMaxImageFileSize, bytes, &why)) {
        std::fprintf(stderr, "qlxkv-imageinfo: cannot read %s: %s\n", name, why.c_str());
        return kUnreadable;
    }
    std::printf("Image %s, %zu bytes\n", name, bytes.size());

    int status = kGood;
    // A file of 0 or 1 bytes cannot hold the trailing 2-byte CRC, so it is reported unreadable
    // before any offset is computed.
    if (bytes.size() < 2) {
        std::printf("Too short to hold a CRC.\n");
        return kUnreadable;
    }
    const std::size_t dataSize = bytes.size() - 2;
    // The last two bytes are the stored CRC, little-endian, and the CRC is computed over every
    // byte before them. For example, a 1026-byte file has dataSize 1024, so its CRC is read at
    // 0x400 and covers bytes 0 to 0x3FF.
    const std::uint16_t storedFileCrc = image::readLe16(&bytes[dataSize]);
    const std::uint16_t fileCrc = crc::crc16(0, bytes.data(), dataSize);

    // The whole-file CRC line is still printed when the marker is missing, since that CRC does not
    // depend on the header.
    if (!image::fits(bytes.size(), image::kMarkerOffset, image::kMarkerSize)) {
        std::printf("Ends before the processor marker at 0x%zX.\n", image::kMarkerOffset);
        printCrcLine("Whole-file CRC-16", dataSize, storedFileCrc, fileCrc);
        return kUnreadable;
    }
    const std::string marker(reinterpret_cast<const char*>(&bytes[image::kMarkerOffset]), image::kMarkerSize);
    // The raw marker bytes are compared with each layout's marker. If they match neither, no model
    // code or section table is printed and the image ends with status 3 unless its CRC already
    // failed.
    const bool pxa = marker == image::kPxaLayout.marker;
    const bool bin = marker == image::kBinLayout.marker;
    std::string printable;
    // Non-printable bytes are shown as '.' so the terminal line stays readable.
    for (char c : marker)
        printable += (c >= 0x20 && c < 0x7F) ? c : '.';
    std::printf("Processor marker: %s%s\n", printable.c_str(), pxa || bin ? "" : " (neither PXA nor BIN: no scanner takes it)");

    if (pxa) {
        if (image::fits(bytes.size(), image::kModelCodeOffset, image::kModelCodeSize)) {
            const std::string code(reinterpret_cast<const char*>(&bytes[image::kModelCodeOffset]),
                                   image::kModelCodeSize);
            std::string shown;
            for (char c : code)
                shown += (c >= 0x20 && c < 0x7F) ? c : '.';
            std::printf("Model code: %s (%s)\n", shown.c_str(), modelMeaning(code, true));
        } else {
            std::printf("Model code: missing, the file ends before 0x%zX\n", image::kModelCodeOffset);
            status = kUnreadable;
        }
    } else if (bin) {
        // A BIN image carries no model code to read, so the tool prints model A for it.
        std::printf("Model code: %s (%s)\n", maker::kModelA, modelMeaning(maker::kModelA, false));
    }

    if ((pxa || bin) && status == kGood) {
        // Picks the PXA layout when the marker was PXA, and otherwise the BIN one.
        const image::Layout& layout = image::layoutFor(pxa);
        image::SectionTable table;
        std::string problem = image::readSectionTable(bytes.data(), bytes.size(), layout, table);
        // Section bounds are only checked against the file size once the table itself was read
        // without a problem.
        if (problem.empty())
            problem = image::checkSectionsInside(table, bytes.size());
        if (!problem.empty()) {
            std::printf("Section table malformed: %s.\n", problem.c_str());
            status = kUnreadable;
        } else {
            std::printf("Sections: %zu (list length field %u)\n", table.sections.size(), table.lengthField);
            std::printf("  #    offset      size        update  CRC-16 (header / data)  CRC-32 (header / data)\n");
            for (std::size_t i = 0; i < table.sections.size(); ++i) {
                const image::Section& s = table.sections[i];
                // The data CRCs are computed over each section's bytes and printed beside the
                // values stored in the header. A mismatch here is shown but does not change the
                // exit status.
                const std::uint16_t data16 = crc::crc16(0, &bytes[s.offset], s.size);
                const std::uint32_t data32 = crc::crc32(0, &bytes[s.offset], s.size);
                // Stays "--------" when the table carries no CRC-32 list. The 24-byte buffer holds
                // the 8 hex digits with room to spare.
                char crc32Text[24] = "--------";
                if (table.hasCrc32List)
                    std::snprintf(crc32Text, sizeof crc32Text, "%08X", s.crc32);
                std::printf("  %-4zu 0x%08X  0x%08X  %-6s  %04X / %04X             %s / %08X\n", i, s.offset, s.size,
                            s.update ? "yes" : "no", s.crc16, data16, crc32Text, data32);
            }
            std::printf("End offset: 0x%08X\n", table.endOffset);
        }
        // The header CRC is stored big-endian and covers every byte from 0 up to its own offset.
        // It is printed only when those two bytes lie inside the file, and like the section CRCs
        // it does not affect the status.
        if (image::fits(bytes.size(), layout.headerCrcOffset, 2))
            printCrcLine("Header CRC-16", layout.headerCrcOffset, image::readBe16(&bytes[layout.headerCrcOffset]),
                         crc::crc16(0, bytes.data(), layout.headerCrcOffset));
        // BIN images have a second header block whose CRC covers the bytes from
        // kBinSecondBlockStart up to that CRC's offset.
        if (bin && image::fits(bytes.size(), image::kBinSecondBlockCrcOffset, 2))
            printCrcLine("Second block CRC-16", image::kBinSecondBlockCrcOffset,
                         image::readBe16(&bytes[image::kBinSecondBlockCrcOffset]),
                         crc::crc16(0, &bytes[image::kBinSecondBlockStart],
                                    image::kBinSecondBlockCrcOffset - image::kBinSecondBlockStart));
    }
    printCrcLine("Whole-file CRC-16", dataSize, storedFileCrc, fileCrc);
    if (storedFileCrc != fileCrc && status == kGood)
        status = kCrcFails;
    // An unrecognised marker with a good CRC still exits with 3. With a bad CRC the status has
    // already become 1 and stays 1.
    if (!pxa && !bin && status == kGood)
        status = kUnreadable;
    return status;
}
