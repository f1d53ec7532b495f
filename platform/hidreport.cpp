// Report descriptor walk: short and long items, the global state with Push and Pop, local
// usages cleared after every main item, and per top-level collection the bits of every
// report by type and id and the capabilities its main items make.
#include "platform/hidreport.h"

#include <algorithm>
#include <bitset>
#include <map>

namespace platform {

namespace {

// Item types and tags of the HID class definition.
constexpr std::uint8_t kTypeMain = 0;
constexpr std::uint8_t kTypeGlobal = 1;
constexpr std::uint8_t kTypeLocal = 2;

constexpr std::uint8_t kMainInput = 0x8;
constexpr std::uint8_t kMainOutput = 0x9;
constexpr std::uint8_t kMainCollection = 0xA;
constexpr std::uint8_t kMainFeature = 0xB;
constexpr std::uint8_t kMainEndCollection = 0xC;

constexpr std::uint8_t kGlobalUsagePage = 0x0;
constexpr std::uint8_t kGlobalReportSize = 0x7;
constexpr std::uint8_t kGlobalReportId = 0x8;
constexpr std::uint8_t kGlobalReportCount = 0x9;
constexpr std::uint8_t kGlobalPush = 0xA;
constexpr std::uint8_t kGlobalPop = 0xB;

constexpr std::uint8_t kLocalUsage = 0x0;
constexpr std::uint8_t kLocalUsageMinimum = 0x1;

// Data bits of a main item.
constexpr std::uint32_t kMainConstant = 0x1;
constexpr std::uint32_t kMainVariable = 0x2;

constexpr std::uint8_t kLongItemPrefix = 0xFE;
// A report of more bits than the port library's buffer holds is no report we can carry.
constexpr std::uint64_t kMaxReportBits = 1023ull * 8;
// Deeper nesting than this is no real device's descriptor.
constexpr std::size_t kMaxStackDepth = 64;

struct GlobalState {
    std::uint16_t usagePage = 0;
    std::uint32_t reportSize = 0;
    std::uint32_t reportCount = 0;
    std::uint8_t reportId = 0;
};

struct CollectionBuilder {
    HidCollectionCaps caps;
    // Bits of each report, by type and report id.
    std::array<std::map<std::uint8_t, std::uint64_t>, 3> bits;
    std::array<bool, 3> hasReport{}; // a report of that type with bits in it
    std::array<bool, 3> hasValueCap{};
    std::array<std::bitset<256>, 3> capIds;
};

// Buttons are what the system's parser hands out as on/off usages: every usage of an array
// item, and a variable item whose fields are single bits.
bool makesButtonCap(std::uint32_t flags, std::uint32_t reportSize)
{
    return (flags & kMainVariable) == 0 || reportSize == 1;
}

int typeIndex(std::uint8_t tag)
{
    switch (tag) {
    case kMainInput:
        return static_cast<int>(HidReportType::Input);
    case kMainOutput:
        return static_cast<int>(HidReportType::Output);
    case kMainFeature:
        return static_cast<int>(HidReportType::Feature);
    default:
        return -1;
    }
}

} // namespace

bool parseHidReportDescriptor(const std::uint8_t* descriptor, std::size_t size,
                              std::vector<HidCollectionCaps>& collections)
{
    collections.clear();
    if (descriptor == nullptr && size != 0)
        return false;

    std::vector<CollectionBuilder> built;
    std::vector<GlobalState> pushed;
    GlobalState global;
    // The first usage of the coming main item, which names a top-level collection.
    std::uint32_t usage = 0;
    bool usageSeen = false;
    bool usageHasPage = false;    // it was given as a 32-bit usage with its own page
    std::size_t depth = 0;
    CollectionBuilder* current = nullptr;

    std::size_t at = 0;
    while (at < size) {
        const std::uint8_t prefix = descriptor[at];
        if (prefix == kLongItemPrefix) {
            // Long items carry vendor data the caps do not use: skip them whole.
            if (at + 3 > size || at + 3 + descriptor[at + 1] > size)
                return false;
            at += 3 + descriptor[at + 1];
            continue;
        }
        const std::size_t dataSize = (prefix & 0x3) == 3 ? 4 : (prefix & 0x3);
        if (at + 1 + dataSize > size)
            return false;
        std::uint32_t data = 0;
        for (std::size_t i = 0; i < dataSize; ++i)
            data |= static_cast<std::uint32_t>(descriptor[at + 1 + i]) << (8 * i);
        const std::uint8_t type = (prefix >> 2) & 0x3;
        const std::uint8_t tag = prefix >> 4;
        at += 1 + dataSize;

        if (type == kTypeMain) {
            if (tag == kMainCollection) {
                if (depth == 0) {
                    built.emplace_back();
                    current = &built.back();
                    current->caps.usagePage = usageHasPage ? static_cast<std::uint16_t>(usage >> 16) : global.usagePage;
                    current->caps.usage = static_cast<std::uint16_t>(usage & 0xFFFF);
                }
                if (++depth > kMaxStackDepth)
                    return false;
            } else if (tag == kMainEndCollection) {
                if (depth == 0)
                    return false;
                if (--depth == 0)
                    current = nullptr;
            } else if (const int index = typeIndex(tag); index >= 0 && current != nullptr) {
                const std::uint64_t itemBits = static_cast<std::uint64_t>(global.reportSize) * global.reportCount;
                const auto t = static_cast<std::size_t>(index);
                std::uint64_t& reportBits = current->bits[t][global.reportId];
                reportBits += itemBits;
                if (reportBits > kMaxReportBits)
                    return false;
                if (!current->hasReport[t] && itemBits != 0) {
                    current->hasReport[t] = true;
                    current->caps.firstReportId[t] = global.reportId;
                }
                // Padding carries nothing to read or write.
                if ((data & kMainConstant) == 0 && itemBits != 0) {
                    if (current->capIds[t].none())
                        current->caps.firstReportId[t] = global.reportId;
                    current->capIds[t].set(global.reportId);
                    if (!makesButtonCap(data, global.reportSize) && !current->hasValueCap[t]) {
                        current->hasValueCap[t] = true;
                        current->caps.valueCapReportId[t] = global.reportId;
                    }
                }
            }
            // Local items last until the next main item.
            usage = 0;
            usageSeen = false;
            usageHasPage = false;
        } else if (type == kTypeGlobal) {
            switch (tag) {
            case kGlobalUsagePage:
                global.usagePage = static_cast<std::uint16_t>(data);
                break;
            case kGlobalReportSize:
                global.reportSize = data;
                break;
            case kGlobalReportCount:
                global.reportCount = data;
                break;
            case kGlobalReportId:
                if (data == 0 || data > 0xFF)
                    return false;
                global.reportId = static_cast<std::uint8_t>(data);
                break;
            case kGlobalPush:
                if (pushed.size() >= kMaxStackDepth)
                    return false;
                pushed.push_back(global);
                break;
            case kGlobalPop:
                if (pushed.empty())
                    return false;
                global = pushed.back();
                pushed.pop_back();
                break;
            default:
                break;
            }
        } else if (type == kTypeLocal && (tag == kLocalUsage || tag == kLocalUsageMinimum) && !usageSeen) {
            usage = data;
            usageSeen = true;
            usageHasPage = dataSize == 4;
        }
    }
    if (depth != 0)
        return false;

    for (CollectionBuilder& b : built) {
        for (std::size_t t = 0; t < 3; ++t) {
            std::uint64_t longest = 0;
            for (const auto& [id, bits] : b.bits[t])
                longest = std::max(longest, bits);
            b.caps.reportLength[t] = longest == 0 ? 0 : static_cast<unsigned>((longest + 7) / 8 + 1);
            for (std::size_t id = 0; id < b.capIds[t].size(); ++id) {
                if (b.capIds[t].test(id))
                    b.caps.reportIds[t].push_back(static_cast<std::uint8_t>(id));
            }
        }
        collections.push_back(b.caps);
    }
    return true;
}

} // namespace platform
