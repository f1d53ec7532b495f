// The private-profile functions on any INI file, as the desktop front end reads and saves
// qlxflash.ini: GetPrivateProfileString (section list, key list, values) and
// GetPrivateProfileSection, into buffers of every small size; then a write of one key,
// which must read back.
//
// Input: the first byte is the buffer size for the lookups (1 to 64; bit 7 set: 4096); the
// rest is the INI file. Each buffer has a guard area behind it that must stay untouched.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "platform/privateprofile.h"

namespace {

constexpr std::size_t kGuard = 32;
constexpr char kGuardByte = '\x5A';

// A lookup's buffer of size bytes, with the guard behind it.
struct GuardedBuffer {
    explicit GuardedBuffer(std::uint32_t bufferSize) : size(bufferSize), bytes(bufferSize + kGuard, kGuardByte) {}
    char* data() { return bytes.data(); }
    // The guard is intact, and the copied count is within the buffer and terminated.
    void check(std::uint32_t copied) const
    {
        for (std::size_t i = size; i < bytes.size(); ++i)
            FUZZ_CHECK(bytes[i] == kGuardByte);
        FUZZ_CHECK(copied < size);
        FUZZ_CHECK(bytes[copied] == '\0');
    }
    // The zero-separated names of a list the lookup filled.
    std::vector<std::string> names(std::uint32_t copied) const
    {
        std::vector<std::string> out;
        for (std::size_t at = 0; at < copied;) {
            const std::size_t end = std::strlen(bytes.data() + at);
            out.emplace_back(bytes.data() + at, end);
            at += end + 1;
        }
        return out;
    }
    std::uint32_t size;
    std::vector<char> bytes;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::uint32_t bufferSize = (data[0] & 0x80) != 0 ? 4096U : (data[0] & 0x3FU) + 1U;
    const std::filesystem::path folder = fuzzsupport::freshFolder("privateprofile");
    const std::string file = (folder / "qlxflash.ini").string();
    fuzzsupport::writeFile(file, fuzzsupport::textOf(data + 1, size - 1));

    GuardedBuffer sections(bufferSize);
    const std::uint32_t sectionBytes =
        platform::GetPrivateProfileString(nullptr, nullptr, nullptr, sections.data(), bufferSize, file.c_str());
    sections.check(sectionBytes);

    // A full-size list to take names from, whatever the small buffer held.
    GuardedBuffer allSections(65536);
    const std::uint32_t allBytes =
        platform::GetPrivateProfileString(nullptr, nullptr, nullptr, allSections.data(), 65536, file.c_str());
    allSections.check(allBytes);
    std::vector<std::string> names = allSections.names(allBytes);
    if (names.size() > 3)
        names.resize(3);
    for (const std::string& section : names) {
        GuardedBuffer keys(65536);
        const std::uint32_t keyBytes =
            platform::GetPrivateProfileString(section.c_str(), nullptr, nullptr, keys.data(), 65536, file.c_str());
        keys.check(keyBytes);
        GuardedBuffer smallKeys(bufferSize);
        smallKeys.check(platform::GetPrivateProfileString(section.c_str(), nullptr, nullptr, smallKeys.data(),
                                                          bufferSize, file.c_str()));
        GuardedBuffer entries(bufferSize);
        entries.check(platform::GetPrivateProfileSection(section.c_str(), entries.data(), bufferSize, file.c_str()));

        std::vector<std::string> keyNames = keys.names(keyBytes);
        if (keyNames.size() > 3)
            keyNames.resize(3);
        for (const std::string& key : keyNames) {
            GuardedBuffer value(bufferSize);
            value.check(platform::GetPrivateProfileString(section.c_str(), key.c_str(), "default ", value.data(),
                                                          bufferSize, file.c_str()));
        }
    }

    // The front end's save: the written value reads back, for a key that exists and a new one.
    if (!names.empty()) {
        const std::string& section = names.front();
        for (const char* key : {"PUSHFILENAME", "FUZZKEY"}) {
            if (platform::WritePrivateProfileString(section.c_str(), key, "3100201.bin,Y", file.c_str())) {
                char back[64];
                platform::GetPrivateProfileString(section.c_str(), key, "", back, sizeof back, file.c_str());
                FUZZ_CHECK(std::strcmp(back, "3100201.bin,Y") == 0);
            }
        }
    }
    return 0;
}
