// The report descriptor parser of the HID facility, which reads what a device hands the
// tool: any bytes parse or are refused without harm, and what is reported holds together -
// lengths fit the port library's report buffer, the report ids of a type are ascending and
// unique, and the ids the port library uses are ids the type carries.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "FuzzSupport.h"
#include "platform/hidreport.h"

using platform::HidCollectionCaps;
using platform::HidReportType;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<HidCollectionCaps> collections(1);
    if (!platform::parseHidReportDescriptor(data, size, collections)) {
        FUZZ_CHECK(collections.empty());
        return 0;
    }
    for (const HidCollectionCaps& c : collections) {
        for (const HidReportType type : {HidReportType::Input, HidReportType::Output, HidReportType::Feature}) {
            const auto t = static_cast<std::size_t>(type);
            const std::vector<std::uint8_t>& ids = c.reportIds[t];
            FUZZ_CHECK(c.length(type) <= 1024);
            FUZZ_CHECK(c.length(type) != 1);
            FUZZ_CHECK(std::adjacent_find(ids.begin(), ids.end(), std::greater_equal<>()) == ids.end());
            if (c.length(type) == 0)
                FUZZ_CHECK(ids.empty() && c.reportId(type) == 0);
            if (c.valueCapReportId[t] != 0)
                FUZZ_CHECK(std::binary_search(ids.begin(), ids.end(), c.valueCapReportId[t]));
            if (!ids.empty())
                FUZZ_CHECK(std::binary_search(ids.begin(), ids.end(), c.reportId(type)));
        }
    }
    return 0;
}
