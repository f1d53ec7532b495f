// HID capabilities facility: what the system's HID parser reports about a device's top-level
// collections (usage page, usage, report byte lengths, report ids), worked out here from the
// device's report descriptor, since Linux hands out the descriptor and not the parsed form.
//
// The rules are those of the Windows HID parser, held against real devices in
// tests/unit/hidreport (data/hid there):
// - a top-level collection's usage is the first usage declared before its Collection item;
// - every main item that is not constant makes one capability of its report type, in
//   descriptor order: a button capability for an array item or a variable item of one-bit
//   fields, a value capability for any other variable item; a constant item is padding and
//   makes none (its bits still count towards the report's length); an item of no bits makes
//   none.
// Lengths are counted the way the port library expects them: the longest report of a type
// in the collection, in whole bytes, plus one byte for the report id, which is there even
// when the device does not number its reports (the id is then 0). A type the collection has
// no report of has length 0. Nothing here does I/O.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform {

enum class HidReportType : std::uint8_t { Input = 0, Output = 1, Feature = 2 };

struct HidCollectionCaps {
    std::uint16_t usagePage = 0;
    std::uint16_t usage = 0;
    // Each indexed by HidReportType.
    std::array<unsigned, 3> reportLength{};
    // Every report id that the type's capabilities carry, ascending; empty when the type has
    // no capability.
    std::array<std::vector<std::uint8_t>, 3> reportIds;
    // The report id of the type's first value capability, what the system's parser reports;
    // 0 when the type has none (or when the device does not number its reports).
    std::array<std::uint8_t, 3> valueCapReportId{};
    // The report id of the type's first capability, button or value (of its first report
    // when all of them are padding); 0 when the device does not number its reports or the
    // collection has none of that type.
    std::array<std::uint8_t, 3> firstReportId{};

    unsigned length(HidReportType type) const { return reportLength[static_cast<std::size_t>(type)]; }
    // The id under which reports of a type are sent and expected: the first value
    // capability's, or, for a type of buttons and arrays alone, the first capability's. The
    // system's parser leaves 0 there, which a device that numbers its reports does not
    // accept.
    std::uint8_t reportId(HidReportType type) const
    {
        const std::size_t t = static_cast<std::size_t>(type);
        return valueCapReportId[t] != 0 ? valueCapReportId[t] : firstReportId[t];
    }
};

// Parses a report descriptor into its top-level collections, in descriptor order. False,
// with collections left empty, for a descriptor that is cut short or does not nest (an End
// Collection without its Collection, a collection left open, Pop without Push, a report id
// of 0, a report longer than the 1024-byte report buffer can hold).
bool parseHidReportDescriptor(const std::uint8_t* descriptor, std::size_t size,
                              std::vector<HidCollectionCaps>& collections);

} // namespace platform
