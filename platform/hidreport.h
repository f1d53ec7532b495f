// HID capabilities facility: what the system's HID parser reports about a device's top-level
// collections (usage page, usage, report byte lengths, report ids), worked out here from the
// device's report descriptor, since Linux hands out the descriptor and not the parsed form.
//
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
    // Indexed by HidReportType.
    std::array<unsigned, 3> reportLength{};
    // The id of the first report of each type in the collection; 0 when the device does
    // not number its reports or the collection has none of that type.
    std::array<std::uint8_t, 3> firstReportId{};

    unsigned length(HidReportType type) const { return reportLength[static_cast<std::size_t>(type)]; }
    std::uint8_t reportId(HidReportType type) const { return firstReportId[static_cast<std::size_t>(type)]; }
};

// Parses a report descriptor into its top-level collections, in descriptor order. False,
// with collections left empty, for a descriptor that is cut short or does not nest (an End
// Collection without its Collection, a collection left open, Pop without Push, a report id
// of 0, a report longer than the 1024-byte report buffer can hold).
bool parseHidReportDescriptor(const std::uint8_t* descriptor, std::size_t size,
                              std::vector<HidCollectionCaps>& collections);

} // namespace platform
