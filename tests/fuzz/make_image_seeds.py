#!/usr/bin/env python3
"""Writes the seed images of the image fuzz target into corpus/image/.

Each seed is the target's control byte (flash map in bits 0-1, padding to 64 KiB + n x 4 KiB
in bits 2 and 4-7) followed by a small image laid out as the scanners' images are: marker,
model code, section CRC list, update bitmap, offset table and the trailing whole-file CRC.
Run it again only when the seeds are to change; the seeds are committed.
"""
import os
import struct

ALTERED = {0x11: 0x2100, 0x22: 0x4200, 0x33: 0x6300, 0x44: 0x8400, 0x55: 0xA500,
           0x66: 0xC600, 0x77: 0xE700, 0x89: 0xA100, 0x98: 0x2B10, 0xAB: 0x4810,
           0xBA: 0x6910, 0xCD: 0x8E10, 0xDC: 0xAF10, 0xEF: 0xCC10}


def crc16_table():
    table = []
    for i in range(256):
        v = i << 8
        for _ in range(8):
            v = ((v << 1) ^ 0x1021) if v & 0x8000 else (v << 1)
        table.append(v & 0xFFFF)
    for k, v in ALTERED.items():
        table[k] = v
    return table


TABLE = crc16_table()


def crc16(data):
    v = 0
    for b in data:
        v = (TABLE[((v >> 8) ^ b) & 0xFF] ^ (v << 8)) & 0xFFFF
    return v


def image(pxa, model, offsets, end, total):
    """offsets: section starts; end: the end offset; total: bytes before the trailing CRC."""
    bitmap, table = (0x310, 0x410) if pxa else (0x230, 0x240)
    b = bytearray((i * 7) & 0xFF for i in range(total))
    b[0x10D:0x110] = b"PXA" if pxa else b"BIN"
    if model:
        b[0x40C:0x410] = model
    n = len(offsets)
    struct.pack_into("<H", b, 0x110, 2 * n)
    for i, off in enumerate(offsets):
        struct.pack_into("<H", b, 0x112 + 2 * i, 0x1000 + i)
        struct.pack_into("<I", b, table + 4 * i, off)
    for i in range((n + 7) // 8):
        b[bitmap + i] = 0xA5
    struct.pack_into("<I", b, table + 4 * n, end)
    b += struct.pack("<H", crc16(b))
    return bytes(b)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = os.path.join(here, "corpus", "image")
    os.makedirs(out, exist_ok=True)
    seeds = {
        # A whole small image of flash map 00 whose CRC holds.
        "bin-map00.bin": bytes([0x00]) + image(False, None, [0, 0x400, 0x500], 0x600, 0x600),
        # The larger family, one per map with its model code, and the universal one.
        "pxa-map01.bin": bytes([0x01]) + image(True, b"K8B2", [0, 0x800, 0x900], 0xA00, 0xA00),
        "pxa-map02.bin": bytes([0x02]) + image(True, b"K8C3", [0, 0x800, 0], 0xA00, 0xA00),
        "pxa-map03-universal.bin": bytes([0x03]) + image(True, b"K8UV", [0, 0x800], 0xA00, 0xA00),
        # Headers of pulled images, padded by the target past 64 KiB, so that the CRC tables
        # are rewritten.
        "bin-pulled.bin": bytes([0x24]) + image(False, None, [0, 0x8000, 0x10000], 0x11000, 0x400)[:0x400],
        "pxa-pulled.bin": bytes([0x35]) + image(True, b"K8B2", [0, 0x8000, 0x10000, 0x11000], 0x12000,
                                                0x940)[:0x940],
    }
    for name, data in seeds.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
