// Reading the files the tool takes as input (INI, images, catalogue, registry store).
//
// A service tool runs as root on shop PCs, where a file in one of these places may be a
// named pipe, a device, a folder or a link to any of them. Every input is therefore opened
// without blocking, checked on the open descriptor to be a regular file no larger than a
// limit of its kind, and only then read. Nothing here ever waits on a FIFO or reads a device.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// Size limits by kind of input, each far above every legitimate file of its kind.
// Firmware and EEPROM images: the flash of either scanner family (67 sections at most) is a
// few MiB, and a read-back refuses a single section above 64 MiB as a damaged table.
inline constexpr std::size_t kMaxImageFileSize = 64u * 1024u * 1024u;
// qlxflash.ini: a real one, with every flash and EEPROM map, is a few KiB; the private
// profile functions read it and other profiles with the same limit.
inline constexpr std::size_t kMaxIniFileSize = 4u * 1024u * 1024u;
// kvmsgs.xml: the shipped catalogue is about 50 KiB per language.
inline constexpr std::size_t kMaxCatalogueFileSize = 16u * 1024u * 1024u;
// system.reg: thousands of ports with their driver keys stay below a few MiB.
inline constexpr std::size_t kMaxRegistryStoreSize = 128u * 1024u * 1024u;

// Whether a final symbolic link is followed. The tool's own files (the registry store) are
// never reached through one; files a technician names may be links to regular files.
enum class FinalLink : std::uint8_t { Follow, Refuse };

// Reads the whole of path into out. On failure out is empty, errno is set (ENOENT when
// nothing is there) and why, when given, holds the reason in words ("a named pipe, not a
// regular file", "larger than 1048576 bytes", or the system's error text).
bool readInputFile(const std::string& path, std::size_t maxSize, std::vector<std::uint8_t>& out,
                   std::string* why = nullptr, FinalLink links = FinalLink::Follow);
bool readInputFile(const std::string& path, std::size_t maxSize, std::string& out, std::string* why = nullptr,
                   FinalLink links = FinalLink::Follow);

// True when anything at all is at path: a file, a folder, a special file or a symbolic
// link, dangling or not. The test a name must pass before the tool may create a file there.
bool nameTaken(const std::string& path);

// 0 when path opens for reading without blocking (a named pipe is not waited on); else the
// errno of the failed open. Nothing is read.
int openForReadingError(const std::string& path);

} // namespace platform
