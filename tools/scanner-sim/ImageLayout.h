// Firmware image files as the scanner's tool reads them: a header (processor marker,
// section CRC list, update bitmap, section offsets, CRC-32 list, model code, header CRC)
// in the first bytes of section 0 and a CRC-16 of everything before it in the last two
// bytes of the file. The simulated scanner cuts an image into its flash sections with
// the section table, and builds one for its default flash so that tests can start from
// an image that matches the scanner and change only the sections they want written.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

enum class ImageFamily { Bin, Pxa };

// Cuts image into its sections by the offset table. False with a reason in error when
// the table is missing, out of order or runs past the end of the file.
bool sectionsFromImage(const std::vector<std::uint8_t>& image,
                       std::vector<std::vector<std::uint8_t>>* sections, std::string* error);

// Writes the header fields of an image made of sections laid end to end, every section
// marked for update, and returns the whole file: the sections, followed by two bytes for
// the trailing CRC-16 when trailerAfterSections (else the trailer is the last two bytes
// of the last section). modelCode (4 characters) is written for the Pxa family only.
//
// The file is the one the tool's flash read-back would make of such a flash: the fields
// it rewrites in a pulled file hold what it writes there. CRC-16 list entries 0 and 1 are
// 0, CRC-32 entries 0 and 1 are over the two 32 KiB blocks, the entries from 2 on over
// the section sizes counted from 0x6000 (Bin) or 0x10000 (Pxa), then the Bin block CRC at
// 0xFFFE, the header CRC and the trailer. Some of those CRCs cover themselves (entry 0
// lies in the block it is the CRC of; a Pxa trailer can lie in the last listed range), so
// a few bytes of the file are chosen to balance them: four in section 0 (0x5FF8 in a Bin
// image, 0x7FF8 in a Pxa one) and, for a Pxa image whose trailer is listed, six at the
// start of section 1. Pulled and pushed back, such a flash has no section rewritten.
//
// Section 0 must hold the header block and be at least 0x8000 bytes, the file at least
// 0x10000; an empty result when the sections do not allow that.
std::vector<std::uint8_t> buildImage(ImageFamily family, const std::string& modelCode,
                                     const std::vector<std::vector<std::uint8_t>>& sections,
                                     bool trailerAfterSections = false);

// The default flash of a scanner with this flash map ("00" a Bin scanner, "01" to "03"
// Pxa ones): five sections of 0x8000, 0x8000, 0x4000, 0x4000 and 0x1000 bytes with a
// fixed pattern and blank (eraseByte) tails, as an image of buildImage cut into its
// sections. The small section 4 is there because the tool asks a scanner whether it is
// in flash mode by selecting section 4.
std::vector<std::vector<std::uint8_t>> defaultFlash(const std::string& flashMap, std::uint8_t eraseByte);

// Whether an image file of this flash map carries its trailing CRC-16 in two bytes after
// the last section ("01", as the tool's read-back writes it) rather than in the last two
// bytes of the last section.
bool trailerFollowsSections(const std::string& flashMap);

// The image file of a flash (its sections end to end) of this flash map: the same bytes,
// with the trailing CRC-16 appended when the flash map's files carry it after the sections.
std::vector<std::uint8_t> imageFileOfFlash(std::vector<std::uint8_t> flash, const std::string& flashMap);

// The family and model code that go with a flash map.
ImageFamily familyForFlashMap(const std::string& flashMap);
std::string modelCodeForFlashMap(const std::string& flashMap);

} // namespace sim
