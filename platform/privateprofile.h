// Private-profile facility: reading and writing single keys of an INI file the way the
// desktop front end expects from the system it was designed on.
//
// File grammar as these functions see it (not the console program's own, stricter one):
// a line "[name]" opens a section (text between '[' and ']', blanks trimmed); a line
// "key=value" is a key of the current section (key and value trimmed of blanks and tabs; a
// value wrapped in matching single or double quotes is returned without them); a line
// without '=' is a key with an empty value; blank lines and comment lines (first
// non-blank character ';', or "//" as the console program writes them) are neither. Section and key names compare case-insensitively (ASCII).
// A section that appears twice is read as one, its first occurrence of a key winning.
//
// Writes change the file as little as possible: every line the write does not concern
// keeps its bytes, its line ending and its place. The new file is written beside the old
// one and renamed over it, so a reader sees either the old or the new file, never half
// of one. Keys, section names and values that would break the file's line structure
// (line breaks, '=' in a key, ']' in a section name) are refused and nothing is written.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// Copies the value of key in section into buffer (size bytes, terminator included).
// - key missing (or file unreadable): defaultValue, trailing blanks removed, is copied
//   instead (an empty text when defaultValue is null).
// - key null: the names of the section's keys, each ended by a zero byte, the list ended
//   by one more; section null: the names of all sections, likewise.
// - A value longer than size - 1 is cut to size - 1 characters and terminated.
// - A list that does not fit is cut at size - 2 characters and ended by two zero bytes.
// Returns the count of characters copied, not counting the terminating zero (for a cut
// list: size - 2). Returns 0 and writes nothing when buffer is null or size is 0.
std::uint32_t GetPrivateProfileString(const char* section, const char* key,
                                      const char* defaultValue, char* buffer,
                                      std::uint32_t size, const char* fileName);

// Sets key in section to value:
// - an existing key keeps its line, its spelling and the blanks up to the value; only the
//   value text changes;
// - a missing key is added as "key=value" after the last key line of the section;
// - a missing section is added at the end of the file, followed by the key;
// - value null removes the key's line; key null removes the section with all its lines;
// - a missing file is created.
// New lines take the file's line ending (that of its first line; "\n" for a new file).
// Returns true when the file now holds the change (also when it held it already).
bool WritePrivateProfileString(const char* section, const char* key, const char* value,
                               const char* fileName);

// Copies the lines of section into buffer as "key=value" texts (blanks around key and
// value trimmed), each ended by a zero byte, the list ended by one more. Returns the
// count of characters copied without the final zero; 0 for a missing or empty section or
// an unreadable file; size - 2 when the list had to be cut.
std::uint32_t GetPrivateProfileSection(const char* section, char* buffer, std::uint32_t size,
                                       const char* fileName);

// One key to set, for WritePrivateProfileStrings.
struct ProfileWrite {
    std::string section;
    std::string key;
    std::string value;
};

// Applies several writes, in order, with the rules of WritePrivateProfileString, and
// replaces the file once: either every write lands or none does (a refused key or a
// failed replacement leaves the file as it was). Returns true when all landed.
bool WritePrivateProfileStrings(const std::vector<ProfileWrite>& writes, const char* fileName);

} // namespace platform
