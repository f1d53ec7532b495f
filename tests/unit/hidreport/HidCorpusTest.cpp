// The report descriptor parser held against real devices: for every top-level collection of
// tests/data/hid (see its README), the parser finds the collection by its usage page and
// usage, and its report lengths, the report ids each type carries and the report id of each
// type's first value capability equal what the Windows HID parser computed for it. The id
// the port library uses is one that the type's reports carry.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/hidreport.h"

using platform::HidCollectionCaps;
using platform::HidReportType;
using json = nlohmann::json;

namespace {

const std::string kDataDir = QLXKV_HID_DATA_DIR;

std::vector<std::uint8_t> readHexDescriptor(const std::string& file)
{
    std::ifstream in(kDataDir + "/" + file);
    std::vector<std::uint8_t> bytes;
    std::string byte;
    while (in >> byte)
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(byte, nullptr, 16)));
    return bytes;
}

// One collection of collections.json, shown by its descriptor's file name.
struct Entry {
    json fields;
};

void PrintTo(const Entry& e, std::ostream* out)
{
    *out << e.fields["descriptor"].get<std::string>();
}

std::vector<Entry> entries()
{
    std::ifstream in(kDataDir + "/collections.json");
    const json all = json::parse(in);
    std::vector<Entry> list;
    for (const json& e : all)
        list.push_back({e});
    return list;
}

unsigned hexNumber(const json& text)
{
    return static_cast<unsigned>(std::stoul(text.get<std::string>(), nullptr, 16));
}

struct TypeName {
    HidReportType type;
    const char* name;
};
constexpr TypeName kTypes[] = {
    {HidReportType::Input, "input"}, {HidReportType::Output, "output"}, {HidReportType::Feature, "feature"}};

class HidCorpus : public ::testing::TestWithParam<Entry> {};

TEST_P(HidCorpus, CollectionAsWindowsParsedIt)
{
    const json& e = GetParam().fields;
    const std::vector<std::uint8_t> descriptor = readHexDescriptor(e["descriptor"].get<std::string>());
    ASSERT_FALSE(descriptor.empty());
    std::vector<HidCollectionCaps> collections;
    ASSERT_TRUE(platform::parseHidReportDescriptor(descriptor.data(), descriptor.size(), collections));

    const unsigned usagePage = hexNumber(e["usage_page"]);
    const unsigned usage = hexNumber(e["usage"]);
    const HidCollectionCaps* found = nullptr;
    for (const HidCollectionCaps& c : collections) {
        if (c.usagePage == usagePage && c.usage == usage) {
            found = &c;
            break;
        }
    }
    ASSERT_NE(found, nullptr) << "no collection " << e["usage_page"] << "/" << e["usage"];

    for (const TypeName& t : kTypes) {
        SCOPED_TRACE(t.name);
        const json& w = e[t.name];
        const auto index = static_cast<std::size_t>(t.type);
        EXPECT_EQ(found->length(t.type), w["report_byte_length"].get<unsigned>());
        if (w["report_ids"].is_null())
            continue; // the dump does not say
        const auto ids = w["report_ids"].get<std::vector<unsigned>>();
        EXPECT_EQ(std::vector<unsigned>(found->reportIds[index].begin(), found->reportIds[index].end()), ids);
        EXPECT_EQ(found->valueCapReportId[index], w["first_value_cap_report_id"].get<unsigned>());
        // What the port library sends and expects: never an id the type does not carry.
        if (!ids.empty()) {
            EXPECT_NE(std::find(ids.begin(), ids.end(), found->reportId(t.type)), ids.end())
                << "id " << unsigned{found->reportId(t.type)};
        }
    }
}

INSTANTIATE_TEST_SUITE_P(RealDevices, HidCorpus, ::testing::ValuesIn(entries()),
                         [](const ::testing::TestParamInfo<Entry>& p) {
                             std::string name = p.param.fields["descriptor"].get<std::string>();
                             name = name.substr(0, name.find('.'));
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

TEST(HidCorpusData, HasEveryCollection)
{
    EXPECT_EQ(entries().size(), 20u);
}

} // namespace
