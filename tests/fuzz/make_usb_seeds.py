#!/usr/bin/env python3
"""Writes the seed inputs of the usbreplies and hidreport fuzz targets.

usbreplies: byte 0 the operation (bits 0-4) and variant (bits 5-7), byte 1 the device
(bits 0-1 the descriptor: 0 numbered reports, 1 unnumbered, 2 button reports first; bit 2
the link opened for flash mode), then input reports, each a length byte and the report.
The replies are those the simulated scanner gives (tools/scanner-sim/HidScannerDevice.cpp).

hidreport: the report descriptors of tests/data/hid as bytes, and the simulated scanner's.

    tests/fuzz/make_usb_seeds.py            # from the source tree's top folder
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(os.path.dirname(HERE))

ACK = [0x10, 0x03, 0x08]
REFUSED = [0x10, 0x03, 0x20]
NOT_READY = [0x10, 0x03, 0x10]
DATA = [0x50, 0x03, 0x08, 0x00]
IN_PROGRESS = [0x50, 0x03, 0x08, 0x00, 0x05]
COMPLETE = [0x50, 0x03, 0x08, 0x00, 0x06]
FAILED = [0x50, 0x03, 0x08, 0x00, 0x07]
MORE = [0x50, 0x03, 0x08, 0x10]


def report(reply, numbered=True, short=False, report_id=2):
    body = [len(reply)] + list(reply)
    if not short:
        body += [0] * (64 - len(body))
    return ([report_id] if numbered else []) + body


def seed(operation, variant, layout, reports):
    out = [operation | variant << 5, layout]
    for r in reports:
        out += [len(r)] + r
    return bytes(out)


def text(s):
    return list(s.encode("ascii"))


RECORD = text("0A,8400,1234,0512345678,3100200,") + [0] * 28


def usb_seeds():
    s = {}
    r = report
    s["part-id"] = seed(2, 0, 0, [r(DATA + [0, 0, 1, 1, 0x80], short=True)])
    s["part-id-refused"] = seed(2, 0, 0, [r(REFUSED)])
    s["part-number"] = seed(1, 0, 0, [r(DATA + text("497-3100200"))])
    s["select"] = seed(3, 0, 0, [r(ACK)])
    s["crc16-polled"] = seed(4, 0, 0, [r(IN_PROGRESS, short=True), r(COMPLETE + [0x12, 0x34], short=True)])
    s["erase"] = seed(5, 0, 0, [r(IN_PROGRESS), r(COMPLETE)])
    s["erase-failed"] = seed(5, 0, 0, [r(FAILED)])
    s["offset"] = seed(6, 1, 0, [r(ACK)])
    s["offset-extended"] = seed(6, 3, 0, [r(ACK, short=True)])
    s["download"] = seed(7, 2, 0, [r(ACK), r(ACK)])
    s["update"] = seed(8, 0, 0, [r(COMPLETE)])
    for variant, length in ((2, 58), (3, 59), (4, 60), (5, 118), (6, 996)):
        blocks = (length + 58) // 59
        replies = [r((MORE if i + 1 < blocks else DATA) + list(range(i, i + 59))) for i in range(blocks)]
        s["upload-%d-bytes" % length] = seed(9, variant, 0, replies)
    s["upload-refused"] = seed(9, 3, 0, [r(REFUSED)])
    s["reset"] = seed(10, 0, 0, [r(ACK)])
    s["crc32"] = seed(11, 0, 0, [r(COMPLETE + [0xDE, 0xAD, 0xBE, 0xEF])])
    s["counter"] = seed(12, 0, 0, [r(ACK)])
    s["configuration"] = seed(13, 0, 0, [r(DATA + RECORD)])
    s["serial-number"] = seed(16, 0, 0, [r(DATA + [0x05, 0x12, 0x34, 0x56, 0x78])])
    s["flash-size"] = seed(17, 0, 0, [r(DATA + text("FSIZE") + [4])])
    s["class-model"] = seed(18, 0, 0, [r(DATA + [0x84, 0x00, 0x12, 0x34], short=True)])
    for i, name in enumerate(("model", "firmware", "serial")):
        s["query-" + name] = seed(19 + i, 0, 0, [r(DATA + RECORD)])
    s["flash-status-not-ready"] = seed(22, 0, 0, [r(NOT_READY)])
    s["open-switch-complete"] = seed(23, 0, 0, [r(COMPLETE)])
    s["open-switch-reenumerates"] = seed(23, 0, 0, [r(IN_PROGRESS), r(COMPLETE)])
    s["flash-link-probe-then-select"] = seed(3, 0, 4, [r(ACK), r(ACK)])
    s["unnumbered-serial-number"] = seed(16, 0, 1, [r(DATA + [0x05, 0x12, 0x34, 0x56, 0x78], numbered=False)])
    s["unnumbered-short-upload"] = seed(9, 2, 1, [r(DATA + list(range(59)), numbered=False, short=True)])
    s["button-reports-part-id"] = seed(2, 0, 2, [r(DATA + [1, 0, 1, 1, 0x80])])
    s["other-report-id"] = seed(3, 0, 0, [r(ACK, report_id=1)])
    return s


def hid_seeds():
    s = {}
    folder = os.path.join(TOP, "tests", "data", "hid")
    for name in sorted(os.listdir(folder)):
        if name.endswith(".hex"):
            with open(os.path.join(folder, name)) as f:
                s[name[:-4]] = bytes(int(b, 16) for b in f.read().split())
    scanner = [0x06, 0x45, 0xFF, 0x0A, 0x00, 0x4A, 0xA1, 0x01, 0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08,
               0x85, 0x02, 0x09, 0x01, 0x95, 0x40, 0x81, 0x02, 0x85, 0x04, 0x09, 0x02, 0x95, 0x40, 0x91, 0x02, 0xC0]
    s["scanner"] = bytes(scanner)
    buttons = [0x85, 0x03, 0x15, 0x00, 0x25, 0x01, 0x75, 0x01, 0x95, 0x05, 0x19, 0x10, 0x29, 0x14, 0x91, 0x02,
               0x95, 0x03, 0x91, 0x03, 0x85, 0x01, 0x26, 0xFF, 0x00, 0x75, 0x08, 0x95, 0x06, 0x19, 0x00, 0x29, 0xFF,
               0x81, 0x00]
    s["scanner-button-reports"] = bytes(scanner[:8] + buttons + scanner[8:])
    # Push and Pop, a long item and a 32-bit usage.
    s["push-pop-long-item"] = bytes([0x0B, 0x00, 0x4A, 0x45, 0xFF, 0xA1, 0x01, 0x75, 0x08, 0xA4, 0x75, 0x10, 0x95,
                                     0x02, 0x81, 0x02, 0xB4, 0xFE, 0x02, 0x10, 0xAA, 0xBB, 0x95, 0x04, 0x91, 0x02,
                                     0xC0])
    return s


def write(target, seeds):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    for name, data in seeds.items():
        with open(os.path.join(folder, name + ".bin"), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    write("usbreplies", usb_seeds())
    write("hidreport", hid_seeds())
    sys.exit(0)
