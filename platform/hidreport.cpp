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

// One item of the descriptor. A long item is only stepped over.
struct Item {
    bool isLong = false;
    std::uint8_t type = 0;
    std::uint8_t tag = 0;
    std::size_t dataSize = 0;
    std::uint32_t data = 0;
};

// Reads the item at `at` and moves `at` past it; false when the descriptor ends inside it.
bool readItem(const std::uint8_t* descriptor, std::size_t size, std::size_t& at, Item& item)
{
    const std::uint8_t prefix = descriptor[at];
    if (prefix == kLongItemPrefix) {
        // Long items carry vendor data the caps do not use: skip them whole.
        if (at + 3 > size || at + 3 + descriptor[at + 1] > size)
            return false;
        at += 3 + descriptor[at + 1];
        item.isLong = true;
        return true;
    }
    item.dataSize = (prefix & 0x3) == 3 ? 4 : (prefix & 0x3);
    if (at + 1 + item.dataSize > size)
        return false;
    item.data = 0;
    for (std::size_t i = 0; i < item.dataSize; ++i)
        item.data |= static_cast<std::uint32_t>(descriptor[at + 1 + i]) << (8 * i);
    item.isLong = false;
    item.type = (prefix >> 2) & 0x3;
    item.tag = prefix >> 4;
    at += 1 + item.dataSize;
    return true;
}

// The parser's state across the items: the global state and its pushed copies, the local
// usage that names the coming collection, and the top-level collections built so far.
class DescriptorWalk {
public:
    // Takes one short item; false when it breaks the descriptor's rules.
    bool take(const Item& item)
    {
        if (item.type == kTypeMain)
            return mainItem(item.tag, item.data);
        if (item.type == kTypeGlobal)
            return globalItem(item.tag, item.data);
        if (item.type == kTypeLocal)
            localItem(item.tag, item.data, item.dataSize);
        return true;
    }

    bool allClosed() const { return depth_ == 0; }

    void collectionsInto(std::vector<HidCollectionCaps>& collections);

private:
    bool mainItem(std::uint8_t tag, std::uint32_t data);
    bool openCollection();
    bool closeCollection();
    bool dataItem(std::size_t t, std::uint32_t flags);
    bool globalItem(std::uint8_t tag, std::uint32_t data);
    void localItem(std::uint8_t tag, std::uint32_t data, std::size_t dataSize);

    std::vector<CollectionBuilder> built_;
    std::vector<GlobalState> pushed_;
    GlobalState global_;
    // The first usage of the coming main item, which names a top-level collection.
    std::uint32_t usage_ = 0;
    bool usageSeen_ = false;
    bool usageHasPage_ = false;    // it was given as a 32-bit usage with its own page
    std::size_t depth_ = 0;
    CollectionBuilder* current_ = nullptr;
};

bool DescriptorWalk::mainItem(std::uint8_t tag, std::uint32_t data)
{
    bool ok = true;
    if (tag == kMainCollection)
        ok = openCollection();
    else if (tag == kMainEndCollection)
        ok = closeCollection();
    else if (const int index = typeIndex(tag); index >= 0 && current_ != nullptr)
        ok = dataItem(static_cast<std::size_t>(index), data);
    if (!ok)
        return false;
    // Local items last until the next main item.
    usage_ = 0;
    usageSeen_ = false;
    usageHasPage_ = false;
    return true;
}

bool DescriptorWalk::openCollection()
{
    if (depth_ == 0) {
        built_.emplace_back();
        current_ = &built_.back();
        current_->caps.usagePage = usageHasPage_ ? static_cast<std::uint16_t>(usage_ >> 16) : global_.usagePage;
        current_->caps.usage = static_cast<std::uint16_t>(usage_ & 0xFFFF);
    }
    return ++depth_ <= kMaxStackDepth;
}

bool DescriptorWalk::closeCollection()
{
    if (depth_ == 0)
        return false;
    if (--depth_ == 0)
        current_ = nullptr;
    return true;
}

// An Input, Output or Feature item: its bits count towards its report, and unless it is
// padding it makes a capability of its report type.
bool DescriptorWalk::dataItem(std::size_t t, std::uint32_t flags)
{
    const std::uint64_t itemBits = static_cast<std::uint64_t>(global_.reportSize) * global_.reportCount;
    std::uint64_t& reportBits = current_->bits[t][global_.reportId];
    reportBits += itemBits;
    if (reportBits > kMaxReportBits)
        return false;
    if (!current_->hasReport[t] && itemBits != 0) {
        current_->hasReport[t] = true;
        current_->caps.firstReportId[t] = global_.reportId;
    }
    // Padding carries nothing to read or write.
    if ((flags & kMainConstant) == 0 && itemBits != 0) {
        if (current_->capIds[t].none())
            current_->caps.firstReportId[t] = global_.reportId;
        current_->capIds[t].set(global_.reportId);
        if (!makesButtonCap(flags, global_.reportSize) && !current_->hasValueCap[t]) {
            current_->hasValueCap[t] = true;
            current_->caps.valueCapReportId[t] = global_.reportId;
        }
    }
    return true;
}

bool DescriptorWalk::globalItem(std::uint8_t tag, std::uint32_t data)
{
    switch (tag) {
    case kGlobalUsagePage:
        global_.usagePage = static_cast<std::uint16_t>(data);
        break;
    case kGlobalReportSize:
        global_.reportSize = data;
        break;
    case kGlobalReportCount:
        global_.reportCount = data;
        break;
    case kGlobalReportId:
        if (data == 0 || data > 0xFF)
            return false;
        global_.reportId = static_cast<std::uint8_t>(data);
        break;
    case kGlobalPush:
        if (pushed_.size() >= kMaxStackDepth)
            return false;
        pushed_.push_back(global_);
        break;
    case kGlobalPop:
        if (pushed_.empty())
            return false;
        global_ = pushed_.back();
        pushed_.pop_back();
        break;
    default:
        break;
    }
    return true;
}

// Only the first Usage (or Usage Minimum) before a main item counts: it names a collection.
void DescriptorWalk::localItem(std::uint8_t tag, std::uint32_t data, std::size_t dataSize)
{
    if ((tag == kLocalUsage || tag == kLocalUsageMinimum) && !usageSeen_) {
        usage_ = data;
        usageSeen_ = true;
        usageHasPage_ = dataSize == 4;
    }
}

// Each collection's report lengths and ids, from the bits counted per report.
void DescriptorWalk::collectionsInto(std::vector<HidCollectionCaps>& collections)
{
    for (CollectionBuilder& b : built_) {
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
}

} // namespace

bool parseHidReportDescriptor(const std::uint8_t* descriptor, std::size_t size,
                              std::vector<HidCollectionCaps>& collections)
{
    collections.clear();
    if (descriptor == nullptr && size != 0)
        return false;

    DescriptorWalk walk;
    std::size_t at = 0;
    while (at < size) {
        Item item;
        if (!readItem(descriptor, size, at, item))
            return false;
        if (!item.isLong && !walk.take(item))
            return false;
    }
    if (!walk.allClosed())
        return false;
    walk.collectionsInto(collections);
    return true;
}

} // namespace platform
