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

// Writes the header fields of an image made of sections laid end to end (every section
// marked for update, CRC lists filled, header CRCs and the trailing CRC-16 set), and
// returns the whole file. modelCode (4 characters) is written for the Pxa family only.
// Section 0 must hold the header block (0x8000 bytes for Pxa, 0x4000 for Bin).
std::vector<std::uint8_t> buildImage(ImageFamily family, const std::string& modelCode,
                                     const std::vector<std::vector<std::uint8_t>>& sections);

// The default flash of a scanner with this flash map ("00" a Bin scanner, "01" to "03"
// Pxa ones): four sections of 0x8000, 0x8000, 0x4000 and 0x4000 bytes with a fixed
// pattern and blank (eraseByte) tails, as a valid image cut into its sections.
std::vector<std::vector<std::uint8_t>> defaultFlash(const std::string& flashMap, std::uint8_t eraseByte);

// The family and model code that go with a flash map.
ImageFamily familyForFlashMap(const std::string& flashMap);
std::string modelCodeForFlashMap(const std::string& flashMap);

} // namespace sim
