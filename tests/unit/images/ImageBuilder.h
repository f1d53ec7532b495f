// Builds firmware image files for the tests, laid out as the scanners' images are: marker,
// model code, section CRC list, update bitmap, offset table, header CRC and the trailing
// whole-file CRC, all computed with the reference CRCs.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ReferenceCrc.h"
#include "support/Files.h"

struct ImageBuilder {
    bool pxa = false;
    std::string marker;     // default "PXA" or "BIN" by pxa
    std::string modelCode;  // written at 0x40C when not empty
    std::vector<std::uint32_t> sizes{0x10000, 0x8000, 0x100};
    std::vector<std::uint16_t> crcs;  // default 0x1000 + i
    std::vector<bool> update;         // default: even sections
    std::size_t lengthField = 0;      // 0: 2 x sections

    std::size_t bitmapAt() const { return pxa ? 0x310 : 0x230; }
    std::size_t offsetsAt() const { return pxa ? 0x410 : 0x240; }
    std::size_t crc32At() const { return pxa ? 0x910 : 0x3A0; }
    std::size_t headerCrcAt() const { return pxa ? 0x7FFE : 0x3FFE; }

    static void le16(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v)
    {
        b[at] = static_cast<std::uint8_t>(v);
        b[at + 1] = static_cast<std::uint8_t>(v >> 8);
    }
    static void le32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
    }
    static void be16(std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v)
    {
        b[at] = static_cast<std::uint8_t>(v >> 8);
        b[at + 1] = static_cast<std::uint8_t>(v);
    }

    // Section i starts where section i - 1 ends; section 0 at 0. The content is a pattern
    // that differs from section to section; the trailing CRC-16 closes the file.
    std::vector<std::uint8_t> build() const
    {
        std::size_t total = 0;
        for (std::uint32_t s : sizes)
            total += s;
        std::vector<std::uint8_t> b(total + 2, 0);
        for (std::size_t i = 0; i < total; ++i)
            b[i] = static_cast<std::uint8_t>((i * 7 + i / 251) & 0xFF);
        const std::string m = marker.empty() ? (pxa ? "PXA" : "BIN") : marker;
        std::memcpy(&b[0x10D], m.data(), 3);
        if (!modelCode.empty())
            std::memcpy(&b[0x40C], modelCode.data(), 4);
        const std::size_t n = sizes.size();
        le16(b, 0x110, static_cast<std::uint32_t>(lengthField != 0 ? lengthField : 2 * n));
        std::fill(b.begin() + 0x112, b.begin() + 0x112 + 2 * n, 0);
        std::fill(b.begin() + static_cast<long>(bitmapAt()), b.begin() + static_cast<long>(bitmapAt() + (n + 7) / 8), 0);
        std::uint32_t offset = 0;
        for (std::size_t i = 0; i < n; ++i) {
            le16(b, 0x112 + 2 * i, crcs.size() > i ? crcs[i] : static_cast<std::uint16_t>(0x1000 + i));
            const bool set = update.size() > i ? update[i] : i % 2 == 0;
            if (set)
                b[bitmapAt() + i / 8] |= static_cast<std::uint8_t>(0x80 >> (i % 8));
            le32(b, offsetsAt() + 4 * i, offset);
            offset += sizes[i];
        }
        le32(b, offsetsAt() + 4 * n, offset);
        sealHeader(b);
        return b;
    }

    // Header CRC (big-endian) and trailing CRC (little-endian) after the bytes changed.
    void sealHeader(std::vector<std::uint8_t>& b) const
    {
        if (b.size() > headerCrcAt() + 2)
            be16(b, headerCrcAt(), ref::crc16(b, 0, headerCrcAt()));
        seal(b);
    }
    static void seal(std::vector<std::uint8_t>& b)
    {
        le16(b, b.size() - 2, ref::crc16(b, 0, b.size() - 2));
    }

    static void save(const std::string& path, const std::vector<std::uint8_t>& bytes)
    {
        testsupport::writeBytes(path, bytes);
    }
};
