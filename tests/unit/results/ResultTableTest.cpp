// The README's "Exit status and result codes" table is what technicians look codes up in:
// it must name every code the engine can return and no code it cannot.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/Result.h"

namespace {

// The first cell of each row: "0", "2, 3", "13 – 23, 53", "45 – 47, 64, 340 – 342".
void addCodesOfCell(const std::string& cell, std::set<int>& codes)
{
    // En dashes become '-', so a range reads as "from - to". The replaced length comes from the
    // literal itself, because the dash is more than one byte in UTF-8.
    std::string text = cell;
    for (std::size_t at; (at = text.find("\u2013")) != std::string::npos;)
        text.replace(at, std::string("\u2013").size(), "-");
    // Items are split at commas: "13 – 23, 53" gives "13 - 23" and " 53", which add codes 13
    // through 23 and 53.
    std::stringstream items(text);
    for (std::string item; std::getline(items, item, ',');) {
        int from = 0;
        int to = 0;
        char dash = 0;
        std::stringstream one(item);
        // operator>> skips leading spaces, so " 53" reads as 53.
        one >> from;
        ASSERT_FALSE(one.fail()) << "not a code: '" << item << "'";
        // If nothing follows the number, this read fails and the item is a single code.
        if (one >> dash) {
            ASSERT_EQ(dash, '-') << item;
            one >> to;
            ASSERT_FALSE(one.fail()) << item;
        } else {
            to = from;
        }
        // A reversed range fails. Because the set is shared by all rows, a code given in two rows
        // is also reported.
        ASSERT_LE(from, to) << item;
        for (int code = from; code <= to; ++code)
            EXPECT_TRUE(codes.insert(code).second) << code << " is listed twice";
    }
}

// Collects codes only after the section heading. The table starts at its header or separator row,
// and the first later line not starting with "| " ends the scan.
std::set<int> readmeCodes()
{
    std::ifstream in(QLXKV_README);
    std::set<int> codes;
    bool inSection = false;
    bool inTable = false;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("### Exit status and result codes", 0) == 0) {
            inSection = true;
            continue;
        }
        if (!inSection)
            continue;
        if (line.rfind("| code |", 0) == 0 || line.rfind("|---", 0) == 0) {
            inTable = true;
            continue;
        }
        if (inTable && line.rfind("| ", 0) != 0)
            break;
        if (inTable)
            addCodesOfCell(line.substr(2, line.find(" |", 2) - 2), codes);
    }
    return codes;
}

TEST(ResultTable, ReadmeListsExactlyTheCodesOfTheEnumeration)
{
    const std::set<int> documented = readmeCodes();
    // An empty set means the section or its table was not found.
    ASSERT_FALSE(documented.empty()) << "no result-code table found in " << QLXKV_README;
    std::set<int> declared;
    for (Result code : resultcodes::kAllResults)
        declared.insert(code);

    std::set<int> undocumented;
    // set_difference needs sorted ranges, which std::set provides.
    std::set_difference(declared.begin(), declared.end(), documented.begin(), documented.end(),
                        std::inserter(undocumented, undocumented.end()));
    std::set<int> unknown;
    std::set_difference(documented.begin(), documented.end(), declared.begin(), declared.end(),
                        std::inserter(unknown, unknown.end()));
    // The message is streamed only when the expectation fails, and the set then has at least one
    // element to name.
    EXPECT_TRUE(undocumented.empty()) << "codes missing from the README table, first: " << *undocumented.begin();
    EXPECT_TRUE(unknown.empty()) << "README codes without an enumerator, first: " << *unknown.begin();
}

TEST(ResultTable, EveryEnumeratorIsListedOnceInOrder)
{
    // kAllResults is written by hand beside the enumeration: a code left out of it would
    // escape the README check above, so the header's own "Name = number," lines are read.
    std::ifstream in(QLXKV_RESULT_HEADER);
    // Only indented lines of the form "Name = digits," count. An enumerator written any other way
    // is not read.
    const std::regex enumerator(R"(^\s+\w+ = (\d+),)");
    std::vector<int> declared;
    for (std::string line; std::getline(in, line);)
        if (std::smatch m; std::regex_search(line, m, enumerator))
            declared.push_back(std::stoi(m[1]));
    const std::vector<int> listed(std::begin(resultcodes::kAllResults), std::end(resultcodes::kAllResults));
    ASSERT_FALSE(declared.empty()) << "no enumerators read from " << QLXKV_RESULT_HEADER;
    // The vectors must match, so kAllResults must hold the header's codes in the header's order.
    // The next two checks require them to be ascending and without repeats.
    EXPECT_EQ(listed, declared);
    EXPECT_TRUE(std::is_sorted(listed.begin(), listed.end()));
    EXPECT_EQ(std::adjacent_find(listed.begin(), listed.end()), listed.end());
}

} // namespace
