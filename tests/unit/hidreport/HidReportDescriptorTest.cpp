// The top-level collections, report lengths and report ids that the HID facility works out
// of a report descriptor, and the descriptors it refuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/hidloader.h"
#include "platform/hidreport.h"

using platform::HidCollectionCaps;
using platform::HidReportType;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Pieces of descriptors, so each case says what it is made of.
const Bytes kPosCollection{0x06, 0x45, 0xFF, 0x0A, 0x00, 0x4A, 0xA1, 0x01};
const Bytes kByteItems{0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08};
const Bytes kEnd{0xC0};

Bytes join(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

Bytes reportId(std::uint8_t id) { return {0x85, id}; }
Bytes count(std::uint8_t n) { return {0x95, n}; }
const Bytes kInput{0x09, 0x01, 0x81, 0x02};
const Bytes kOutput{0x09, 0x02, 0x91, 0x02};
const Bytes kFeature{0x09, 0x03, 0xB1, 0x02};

struct CapsCase {
    std::string name;
    Bytes descriptor;
    std::size_t collections;
    std::size_t which; // the collection checked
    std::uint16_t usagePage;
    std::uint16_t usage;
    unsigned input, output, feature;
    std::uint8_t inputId, outputId, featureId;
};

class HidCaps : public ::testing::TestWithParam<CapsCase> {};

TEST_P(HidCaps, CollectionLengthsAndIds)
{
    const CapsCase& c = GetParam();
    std::vector<HidCollectionCaps> collections;
    ASSERT_TRUE(platform::parseHidReportDescriptor(c.descriptor.data(), c.descriptor.size(), collections));
    ASSERT_EQ(collections.size(), c.collections);
    const HidCollectionCaps& caps = collections[c.which];
    EXPECT_EQ(caps.usagePage, c.usagePage);
    EXPECT_EQ(caps.usage, c.usage);
    EXPECT_EQ(caps.length(HidReportType::Input), c.input);
    EXPECT_EQ(caps.length(HidReportType::Output), c.output);
    EXPECT_EQ(caps.length(HidReportType::Feature), c.feature);
    EXPECT_EQ(caps.reportId(HidReportType::Input), c.inputId);
    EXPECT_EQ(caps.reportId(HidReportType::Output), c.outputId);
    EXPECT_EQ(caps.reportId(HidReportType::Feature), c.featureId);
}

INSTANTIATE_TEST_SUITE_P(
    Descriptors, HidCaps,
    ::testing::Values(
        // The scanner's own: numbered reports of 64 bytes each way, 65 with the id.
        CapsCase{"NumberedScanner",
                 join({kPosCollection, kByteItems, reportId(2), count(64), kInput, reportId(4), count(64), kOutput,
                       kEnd}),
                 1, 0, 0xFF45, 0x4A00, 65, 65, 0, 2, 4, 0},
        // Without report ids the length still counts the id byte, which is then 0.
        CapsCase{"Unnumbered", join({kPosCollection, kByteItems, count(64), kInput, count(32), kOutput, kEnd}), 1, 0,
                 0xFF45, 0x4A00, 65, 33, 0, 0, 0, 0},
        // The longest report of a type counts, and the id of the first one is kept.
        CapsCase{"LongestOfSeveral",
                 join({kPosCollection, kByteItems, reportId(7), count(8), kInput, reportId(3), count(40), kInput,
                       reportId(3), count(2), kFeature, kEnd}),
                 1, 0, 0xFF45, 0x4A00, 41, 0, 3, 7, 0, 3},
        // Items of one report add up; bits are rounded up to whole bytes.
        CapsCase{"BitsAddUp",
                 join({kPosCollection, {0x75, 0x01}, count(3), kInput, {0x75, 0x04}, count(1), kInput, kEnd}), 1, 0,
                 0xFF45, 0x4A00, 2, 0, 0, 0, 0, 0},
        // A 32-bit usage carries its own page; the second collection is the one asked for.
        CapsCase{"SecondCollectionExtendedUsage",
                 join({{0x05, 0x01, 0x09, 0x06, 0xA1, 0x01}, kByteItems, count(8), kInput, kEnd,
                       {0x0B, 0x00, 0x4A, 0x45, 0xFF, 0xA1, 0x01}, kByteItems, count(63), kOutput, kEnd}),
                 2, 1, 0xFF45, 0x4A00, 0, 64, 0, 0, 0, 0},
        // A report of one-bit variables (LEDs, say) and one of an array (key codes) make
        // button capabilities; the id is that of the first report with a value in it.
        CapsCase{"ButtonReportsBeforeValueReports",
                 join({kPosCollection, {0x75, 0x01}, reportId(3), count(5), {0x09, 0x05, 0x91, 0x02},
                       reportId(1), kByteItems, count(6), {0x09, 0x06, 0x81, 0x00}, reportId(2), count(64), kInput,
                       reportId(4), count(64), kOutput, kEnd}),
                 1, 0, 0xFF45, 0x4A00, 65, 65, 0, 2, 4, 0},
        // Without any value capability the type's first report gives the id, not 0.
        CapsCase{"ButtonsAlone",
                 join({kPosCollection, kByteItems, reportId(16), count(6), {0x09, 0x01, 0x81, 0x00}, reportId(17),
                       count(19), {0x09, 0x02, 0x81, 0x00}, kEnd}),
                 1, 0, 0xFF45, 0x4A00, 20, 0, 0, 16, 0, 0},
        // A constant item is padding: it lengthens its report and names no id.
        CapsCase{"PaddingFirst",
                 join({kPosCollection, kByteItems, reportId(5), count(8), {0x81, 0x03}, reportId(6), count(4), kInput,
                       kEnd}),
                 1, 0, 0xFF45, 0x4A00, 9, 0, 0, 6, 0, 0},
        // Of several usages before a Collection the first one names it.
        CapsCase{"FirstUsageNamesTheCollection",
                 join({{0x06, 0x45, 0xFF, 0x0A, 0x00, 0x4A, 0x09, 0x01, 0xA1, 0x01}, kByteItems, count(64), kInput,
                       kEnd}),
                 1, 0, 0xFF45, 0x4A00, 65, 0, 0, 0, 0, 0},
        // Push and Pop restore the report size; a nested collection belongs to its top one;
        // a long item is skipped whole.
        CapsCase{"PushPopNestedLongItem",
                 join({kPosCollection, kByteItems, {0xA4, 0x75, 0x10}, count(2), kInput, {0xB4},
                       {0xA1, 0x02}, count(4), kInput, kEnd, {0xFE, 0x02, 0x10, 0xAA, 0xBB}, kEnd}),
                 1, 0, 0xFF45, 0x4A00, 9, 0, 0, 0, 0, 0}),
    [](const ::testing::TestParamInfo<CapsCase>& p) { return p.param.name; });

struct RefusedCase {
    std::string name;
    Bytes descriptor;
};

class HidCapsRefused : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(HidCapsRefused, NothingIsReported)
{
    std::vector<HidCollectionCaps> collections(1);
    const Bytes& d = GetParam().descriptor;
    EXPECT_FALSE(platform::parseHidReportDescriptor(d.data(), d.size(), collections));
    EXPECT_TRUE(collections.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Descriptors, HidCapsRefused,
    ::testing::Values(RefusedCase{"ItemCutShort", {0x06, 0x45}},
                      RefusedCase{"LongItemCutShort", join({kPosCollection, {0xFE, 0x05, 0x10, 0x00}})},
                      RefusedCase{"EndWithoutCollection", join({kByteItems, kEnd})},
                      RefusedCase{"CollectionLeftOpen", join({kPosCollection, kByteItems, count(8), kInput})},
                      RefusedCase{"PopWithoutPush", join({kPosCollection, {0xB4}, kEnd})},
                      RefusedCase{"ReportIdZero", join({kPosCollection, reportId(0), kEnd})},
                      RefusedCase{"ReportLongerThanTheBuffer",
                                  join({kPosCollection, {0x75, 0x08, 0x96, 0x00, 0x04}, kInput, kEnd})}),
    [](const ::testing::TestParamInfo<RefusedCase>& p) { return p.param.name; });

TEST(HidCapsEmpty, AnEmptyDescriptorHasNoCollection)
{
    std::vector<HidCollectionCaps> collections;
    EXPECT_TRUE(platform::parseHidReportDescriptor(nullptr, 0, collections));
    EXPECT_TRUE(collections.empty());
}

TEST(HidrawDescriptorFile, OnlyHidrawNodesHaveOne)
{
    EXPECT_EQ(platform::hidrawDescriptorFile("/dev/hidraw3"), "/sys/class/hidraw/hidraw3/device/report_descriptor");
    EXPECT_EQ(platform::hidrawDescriptorFile("/dev/hidraw12"), "/sys/class/hidraw/hidraw12/device/report_descriptor");
    for (const char* path : {"/dev/hidraw", "/dev/hidraw1/../sda", "/dev/ttyS0", "/tmp/x/scanner.sock", ""})
        EXPECT_EQ(platform::hidrawDescriptorFile(path), "") << path;
}

} // namespace
