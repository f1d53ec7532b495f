// REGEDIT4 reading and writing of the registry tree.
#include <gtest/gtest.h>

#include "platform/registrytree.h"

using platform::reg::Tree;
using platform::reg::Value;
using platform::reg::ValueType;

namespace {

// Returns null when either the key or the value is absent. Both lookups ignore case, as the
// mixed-case names below show.
const Value* valueAt(const Tree& tree, const std::string& key, const std::string& name)
{
    const Tree::Node* node = tree.find(key);
    return node == nullptr ? nullptr : Tree::findValue(*node, name);
}

} // namespace

TEST(RegistryTree, ReadsEveryValueFormTheStoreUses)
{
    // The text uses CRLF line ends and a ';' comment line. One hex value is continued with a
    // trailing backslash onto an indented line, and each hex type the store uses appears.
    const std::string text =
        "REGEDIT4\r\n"
        "\r\n"
        "; a comment line\r\n"
        "[HKEY_LOCAL_MACHINE\\HARDWARE\\DEVICEMAP\\SERIALCOMM]\r\n"
        "\"\\\\Device\\\\Serial0\"=\"COM1\"\r\n"
        "\"Quoted\"=\"say \\\"hi\\\"\"\r\n"
        "@=\"default\"\r\n"
        "\"Count\"=dword:0000002A\r\n"
        "\"Ids\"=hex(7):45,64,67,65,00,42,\\\r\n"
        "  00,00\r\n"
        "\"Addr\"=hex:01,02,ff\r\n"
        "\"Expand\"=hex(2):25,50,25,00\r\n"
        "\"AsDword\"=hex(4):01,02,00,00\r\n";
    Tree tree;
    // parse returns an empty string on success and a problem message otherwise.
    ASSERT_EQ(tree.parse(text), "");
    // Tree paths include the root name, unlike the paths the reg functions take. The lowercase
    // spelling checks that lookup ignores case.
    const std::string key = "hkey_local_machine\\hardware\\devicemap\\serialcomm";

    const Value* serial = valueAt(tree, key, "\\device\\serial0");
    ASSERT_NE(serial, nullptr);
    // The name keeps its stored case, and each doubled backslash is read as a single one.
    EXPECT_EQ(serial->name, "\\Device\\Serial0");
    EXPECT_EQ(serial->text, "COM1");
    EXPECT_EQ(valueAt(tree, key, "Quoted")->text, "say \"hi\"");
    // @ names the default value, which is looked up by the empty name.
    EXPECT_EQ(valueAt(tree, key, "")->text, "default");
    // 0x2A is 42.
    EXPECT_EQ(valueAt(tree, key, "Count")->dword, 42U);
    const Value* ids = valueAt(tree, key, "Ids");
    ASSERT_EQ(ids->type, ValueType::MultiString);
    // hex(7) bytes are split at each zero byte into strings, and the closing pair of zeros ends
    // the list, which gives two strings here.
    EXPECT_EQ(ids->strings, (std::vector<std::string>{"Edge", "B"}));
    EXPECT_EQ(valueAt(tree, key, "Addr")->bytes, (std::vector<std::uint8_t>{1, 2, 0xFF}));
    EXPECT_EQ(valueAt(tree, key, "Expand")->type, ValueType::ExpandString);
    EXPECT_EQ(valueAt(tree, key, "Expand")->text, "%P%");
    // hex(4) bytes are read little-endian: 01,02,00,00 gives 0x00000201.
    EXPECT_EQ(valueAt(tree, key, "AsDword")->dword, 0x201U);
}

TEST(RegistryTree, WrittenTextReadsBackToTheSameTree)
{
    Tree tree;
    // ensure creates each missing key along the path and returns the node of the last one.
    Tree::Node* key = tree.ensure("HKEY_LOCAL_MACHINE\\SYSTEM\\Key With Spaces");
    // The fields are given as name, type, text, dword, strings, bytes, the order in which the loop
    // at the end compares them.
    Value s{"Path", ValueType::String, "C:\\dir \"x\"", 0, {}, {}};
    // A string containing a newline must come back unchanged, although the text format is read
    // line by line.
    Value lines{"Lines", ValueType::String, "one\ntwo", 0, {}, {}};
    Value d{"Number", ValueType::Dword, "", 0xDEADBEEF, {}, {}};
    Value m{"Multi", ValueType::MultiString, "", 0, {"a", "bb", std::string(60, 'c')}, {}};
    Value b{"Bytes", ValueType::Binary, "", 0, {}, std::vector<std::uint8_t>(40, 0xAB)};
    // Each value is copied out of the list, so s through b stay as they were for the comparison at
    // the end.
    for (Value v : {s, lines, d, m, b})
        Tree::setValue(*key, v);
    // Empty Child has no values. The check at the end shows that its key header is still written.
    tree.ensure("HKEY_LOCAL_MACHINE\\SYSTEM\\Key With Spaces\\Empty Child");

    const std::string text = tree.serialize();
    EXPECT_EQ(text.rfind("REGEDIT4\n\n", 0), 0U);
    // Dwords are written as eight lowercase hex digits.
    EXPECT_NE(text.find("\"Number\"=dword:deadbeef\n"), std::string::npos);
    // Backslashes and quotes inside strings are written with a backslash before each.
    EXPECT_NE(text.find("\"Path\"=\"C:\\\\dir \\\"x\\\"\"\n"), std::string::npos);

    Tree back;
    ASSERT_EQ(back.parse(text), "");
    const Tree::Node* read = back.find("HKEY_LOCAL_MACHINE\\SYSTEM\\Key With Spaces");
    ASSERT_NE(read, nullptr);
    // Exactly five values come back, so the round trip neither drops nor duplicates any.
    ASSERT_EQ(read->values.size(), 5U);
    for (const Value& want : {s, lines, d, m, b}) {
        const Value* got = Tree::findValue(*read, want.name);
        ASSERT_NE(got, nullptr) << want.name;
        EXPECT_EQ(got->type, want.type) << want.name;
        EXPECT_EQ(got->text, want.text) << want.name;
        EXPECT_EQ(got->dword, want.dword) << want.name;
        EXPECT_EQ(got->strings, want.strings) << want.name;
        EXPECT_EQ(got->bytes, want.bytes) << want.name;
    }
    EXPECT_NE(back.find("HKEY_LOCAL_MACHINE\\SYSTEM\\Key With Spaces\\Empty Child"), nullptr);
}

TEST(RegistryTree, MalformedTextIsReportedWithItsLineAndReadAsEmpty)
{
    using namespace std::string_literals;
    // Each case pairs a malformed text with the line number its problem message must name.
    struct Case {
        std::string text;
        const char* line;
    };
    // The cases are: no header, a different header, an unclosed key, a value before any key, an
    // unclosed string, a nine-digit dword, a non-hex digit, a bad byte, hex(4) with two bytes, a
    // missing '=', stray words, trailing text, an empty key, and zero bytes.
    const Case cases[] = {
        {"[HKEY_LOCAL_MACHINE\\A]\n\"x\"=\"1\"\n", "line 1"},
        {"Windows Registry Editor Version 5.00\n", "line 1"},
        {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\A\n", "line 2"},
        {"REGEDIT4\n\"x\"=\"1\"\n", "line 2"},
        {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"x\"=\"open\n", "line 3"},
        {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"x\"=dword:123456789\n", "line 3"},
        {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"x\"=dword:12g4\n", "line 3"},
        {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"x\"=hex:1,zz\n", "line 3"},
        {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"x\"=hex(4):01,02\n", "line 3"},
        {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"x\" \"1\"\n", "line 3"},
        {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\nplain words\n", "line 3"},
        {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"x\"=\"1\" trailing\n", "line 3"},
        {"REGEDIT4\n[]\n", "line 2"},
        // A zero byte: a value holding one would not be written back as it was read.
        {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"x\"=\"COM5\0\0\"\n"s, "line 3"},
        {"\0REGEDIT4\n"s, "line 1"},
    };
    for (const Case& c : cases) {
        Tree tree;
        const std::string problem = tree.parse(c.text);
        EXPECT_NE(problem.find(c.line), std::string::npos) << c.text << " -> " << problem;
        EXPECT_TRUE(tree.root().children.empty()) << c.text;
    }
}

TEST(RegistryTree, KeyPathsDeeperThanTheSystemAllowsAreRefused)
{
    // storeWithKey(n) builds a path of n levels with HKEY_LOCAL_MACHINE as the first: 512 gives
    // the root plus 511 "k" keys.
    const auto storeWithKey = [](std::size_t levels) {
        std::string path = "HKEY_LOCAL_MACHINE";
        for (std::size_t i = 1; i < levels; ++i)
            path += "\\k";
        return "REGEDIT4\n[" + path + "]\n\"v\"=dword:1\n";
    };
    Tree tree;
    // 512 levels is the deepest path accepted, and its value is reachable.
    ASSERT_EQ(tree.parse(storeWithKey(512)), "");
    std::string deepest = "HKEY_LOCAL_MACHINE";
    for (int i = 1; i < 512; ++i)
        deepest += "\\k";
    ASSERT_NE(valueAt(tree, deepest, "v"), nullptr);
    // One level more is refused; a path a hundred thousand levels deep (a damaged file of
    // 200 KB) is refused the same way instead of crashing on the nesting.
    for (std::size_t levels : {513, 100000}) {
        SCOPED_TRACE(levels);
        EXPECT_NE(tree.parse(storeWithKey(levels)).find("line 2"), std::string::npos);
        // The same tree is reused, so a failed parse also drops the tree that the previous
        // successful parse built.
        EXPECT_TRUE(tree.root().children.empty());
    }
}

TEST(RegistryTree, RemovalLinesAndDeletedValuesAreHonoured)
{
    Tree tree;
    // Within one parse, "drop"=- removes the value set on the line before it, and [-...A\C]
    // removes the key with the value given just above it.
    ASSERT_EQ(tree.parse("REGEDIT4\n"
                         "[HKEY_LOCAL_MACHINE\\A\\B]\n\"keep\"=\"1\"\n\"drop\"=\"2\"\n\"drop\"=-\n"
                         "[HKEY_LOCAL_MACHINE\\A\\C]\n\"x\"=\"1\"\n"
                         "[-HKEY_LOCAL_MACHINE\\A\\C]\n"),
              "");
    const Tree::Node* b = tree.find("HKEY_LOCAL_MACHINE\\A\\B");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->values.size(), 1U);
    // A\C is gone, and A stays because B is still found under it.
    EXPECT_EQ(tree.find("HKEY_LOCAL_MACHINE\\A\\C"), nullptr);
}

TEST(RegistryTree, KeyRemovalNeedsAnEmptyKey)
{
    Tree tree;
    tree.ensure("HKEY_LOCAL_MACHINE\\Parent\\Child");
    // removeKey refuses a key with children and a key that is missing.
    EXPECT_FALSE(tree.removeKey("HKEY_LOCAL_MACHINE\\Parent"));
    EXPECT_FALSE(tree.removeKey("HKEY_LOCAL_MACHINE\\Parent\\Missing"));
    // The path match ignores case, so PARENT\child removes Parent\Child.
    EXPECT_TRUE(tree.removeKey("HKEY_LOCAL_MACHINE\\PARENT\\child"));
    // Removing the only child leaves the parent in place.
    EXPECT_NE(tree.find("HKEY_LOCAL_MACHINE\\Parent"), nullptr);
}
