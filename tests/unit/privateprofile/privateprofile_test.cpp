// GetPrivateProfileString, GetPrivateProfileSection and WritePrivateProfileString against
// files laid out byte by byte, each test in its own folder.
#include "platform/privateprofile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "support/Files.h"
#include "support/TempDir.h"

namespace {

// Every test gets its own temporary folder in dir_, so the default name test.ini never meets a
// file left by another test.
class ProfileFiles : public ::testing::Test {
protected:
    std::string path(const std::string& name) const { return dir_.file(name); }

    // Returns the full path so the result can go straight into the profile functions as their file
    // name.
    std::string write(const std::string& content, const std::string& name = "test.ini") const
    {
        testsupport::writeFile(path(name), content);
        return path(name);
    }

    static std::string read(const std::string& file) { return testsupport::readFile(file); }

    testsupport::TempDir dir_{"privateprofile"};
};

// Shows the zero bytes of a list so a failing comparison is readable.
std::string visible(const char* buffer, std::size_t length)
{
    // Each zero byte becomes the two characters backslash and 0, so a list such as "Key1\0\0"
    // compares as text and a failure shows where the zeros differ.
    std::string out;
    for (std::size_t i = 0; i < length; ++i)
        out += buffer[i] == '\0' ? std::string("\\0") : std::string(1, buffer[i]);
    return out;
}

// The fixture mixes the cases the reader must handle: comments starting with ';' and '//', a key
// without '=', a second header [alpha] that differs only in case, a header with blanks inside its
// brackets and CR LF endings, and a last section [Gamma] with no lines.
const char kReadFixture[] =
    "; leading comment\n"
    "[Alpha]\n"
    "Key1=Value1\n"
    "  key2 =  spaced value  \n"
    "Quoted=\"quoted value\"\n"
    "Single='single'\n"
    "Mixed=\"not stripped'\n"
    "Flag\n"
    "Empty=\n"
    ";Hidden=1\n"
    "//Remark=2\n"
    "\n"
    "[alpha]\n"
    "Key1=second occurrence\n"
    "Key3=from second header\n"
    "[ Beta ]\r\n"
    "Key1=beta1\r\n"
    "[Gamma]\n";

// size is the buffer size handed to the call; expected is the C string the buffer holds
// afterwards, and its length must also be the count returned.
struct ReadCase {
    const char* section;
    const char* key;
    const char* defaultValue;
    std::uint32_t size;
    std::string expected;
};

TEST_F(ProfileFiles, ReadsOneValue)
{
    const std::string file = write(kReadFixture);
    const std::vector<ReadCase> cases = {
        {"Alpha", "Key1", "NOT FOUND", 100, "Value1"},
        {"ALPHA", "KEY1", "NOT FOUND", 100, "Value1"},       // names ignore case
        {"alpha", "key2", "NOT FOUND", 100, "spaced value"}, // indented, blanks around both
        {"Alpha", "Quoted", "NOT FOUND", 100, "quoted value"},
        {"Alpha", "Single", "NOT FOUND", 100, "single"},
        {"Alpha", "Mixed", "NOT FOUND", 100, "\"not stripped'"},
        {"Alpha", "Flag", "NOT FOUND", 100, ""},             // a key without '='
        {"Alpha", "Empty", "NOT FOUND", 100, ""},
        {"Alpha", "Key3", "NOT FOUND", 100, "from second header"}, // sections merge
        {"Alpha", ";Hidden", "NOT FOUND", 100, "NOT FOUND"}, // comments are no keys
        {"Alpha", "//Remark", "NOT FOUND", 100, "NOT FOUND"},
        {"Beta", "key1", "NOT FOUND", 100, "beta1"},         // CR LF line endings
        {"Gamma", "Key1", "NOT FOUND", 100, "NOT FOUND"},
        {"Delta", "Key1", "fallback   ", 100, "fallback"},   // default's trailing blanks go
        {"Delta", "Key1", nullptr, 100, ""},
        {"Alpha", "Key1", "NOT FOUND", 4, "Val"},            // cut to size - 1
        {"Alpha", "Key1", "NOT FOUND", 7, "Value1"},         // exactly fits
        {"Alpha", "Key1", "NOT FOUND", 6, "Value"},
        {"Alpha", "Key1", "NOT FOUND", 1, ""},
        {"Delta", "Key1", "NOT FOUND", 4, "NOT"},            // the default is cut too
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(std::string(c.section) + "/" + (c.key ? c.key : "") + " size " + std::to_string(c.size));
        // The buffer is four bytes longer than size and filled with '#', so a write past the size
        // the call was given shows up as a changed byte at buffer[size].
        std::vector<char> buffer(c.size + 4, '#');
        const auto n = platform::GetPrivateProfileString(c.section, c.key, c.defaultValue,
                                                         buffer.data(), c.size, file.c_str());
        EXPECT_EQ(n, c.expected.size());
        EXPECT_EQ(std::string(buffer.data()), c.expected);
        EXPECT_EQ(buffer[c.size], '#') << "wrote past the buffer";
    }
}

TEST_F(ProfileFiles, MissingFileGivesTheDefaultAndZeroSizeWritesNothing)
{
    // The buffer starts as "untouched" so that the call with size 0 can show it writes no byte at
    // all, not even a terminator.
    char buffer[16] = "untouched";
    EXPECT_EQ(platform::GetPrivateProfileString("A", "K", "dflt", buffer, sizeof buffer,
                                                path("absent.ini").c_str()), 4u);
    EXPECT_STREQ(buffer, "dflt");
    // Puts back the text the first call replaced with "dflt", so the next check really tests the
    // zero-size call.
    std::snprintf(buffer, sizeof buffer, "untouched");
    EXPECT_EQ(platform::GetPrivateProfileString("A", "K", "dflt", buffer, 0, path("absent.ini").c_str()), 0u);
    EXPECT_STREQ(buffer, "untouched");
    EXPECT_EQ(platform::GetPrivateProfileSection("A", buffer, sizeof buffer, path("absent.ini").c_str()), 0u);
}

// Used by both list tests: expected holds the bytes the buffer must start with, zeros included,
// and result is the count the call returns.
struct ListCase {
    const char* section; // null: the section names
    std::uint32_t size;
    std::string expected; // with its zero bytes, as copied
    std::uint32_t result;
};

TEST_F(ProfileFiles, ListsSectionAndKeyNames)
{
    const std::string file = write(kReadFixture);
    using namespace std::string_literals;
    // Each result counts the bytes up to, not including, the final extra zero: "Alpha\0" 6 plus
    // "Beta\0" 5 plus "Gamma\0" 6 gives 17. Beta is listed without the blanks of "[ Beta ]",
    // [alpha] does not appear twice, the key list keeps both Key1 lines and no comment line, and
    // the default "x" is never copied.
    const std::vector<ListCase> cases = {
        {nullptr, 100, "Alpha\0Beta\0Gamma\0\0"s, 17},
        {nullptr, 8, "Alpha\0\0\0"s, 6}, // cut at size - 2, two zeros
        {"Beta", 100, "Key1\0\0"s, 5},
        {"alpha", 100, "Key1\0key2\0Quoted\0Single\0Mixed\0Flag\0Empty\0Key1\0Key3\0\0"s, 51},
        {"Gamma", 100, "\0\0"s, 0},
    };
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.section ? c.section : "(sections)");
        // The buffer is exactly size bytes long, and only the first expected.size() bytes are
        // compared.
        std::vector<char> buffer(c.size, '#');
        const auto n = platform::GetPrivateProfileString(c.section, nullptr, "x", buffer.data(),
                                                         c.size, file.c_str());
        EXPECT_EQ(n, c.result);
        EXPECT_EQ(visible(buffer.data(), c.expected.size()), visible(c.expected.data(), c.expected.size()));
    }
}

// A damaged or generated file can hold a great many sections; listing them must take time
// that grows with the file, not with its square (which took half a minute here).
TEST_F(ProfileFiles, ManySectionsAreListedInLinearTime)
{
    constexpr int kSections = 100000;
    std::string content;
    for (int i = 0; i < kSections; ++i)
        content += "[S" + std::to_string(i) + "]\nk=v\n";
    content += "[s0]\nk=again\n"; // the first one again, in another case
    const std::string file = write(content);
    // Sixteen bytes per section is more than the longest entry needs: "S99999" plus its zero is
    // seven bytes.
    std::vector<char> buffer(16 * kSections, '#');
    const auto start = std::chrono::steady_clock::now();
    const auto n = platform::GetPrivateProfileString(nullptr, nullptr, nullptr, buffer.data(),
                                                     static_cast<std::uint32_t>(buffer.size()), file.c_str());
    const auto elapsed = std::chrono::steady_clock::now() - start;
    ASSERT_GT(n, 0U);
    // One zero byte per name within the counted bytes means exactly 100000 names, so the extra
    // [s0] at the end is taken as S0 again and not listed a second time.
    EXPECT_EQ(std::count(buffer.begin(), buffer.begin() + n, '\0'), kSections);
    // n stops before the final extra zero, so buffer + n - 7 is the start of the last name: six
    // characters of "S99999" and its terminator.
    EXPECT_EQ(std::string(buffer.data() + n - 7), "S99999");
    EXPECT_LT(elapsed, std::chrono::seconds(3));
}

TEST_F(ProfileFiles, ReadsWholeSections)
{
    const std::string file = write(kReadFixture);
    using namespace std::string_literals;
    // A section comes back as its lines with blanks around key and value trimmed but quotes kept,
    // "Flag" without '=', comment lines dropped and both Alpha headers merged; for Beta,
    // "Key1=beta1" is 10 bytes plus its zero, giving 11.
    const std::vector<ListCase> cases = {
        {"Beta", 100, "Key1=beta1\0\0"s, 11},
        {"ALPHA", 200,
         "Key1=Value1\0key2=spaced value\0Quoted=\"quoted value\"\0Single='single'\0"
         "Mixed=\"not stripped'\0Flag\0Empty=\0Key1=second occurrence\0Key3=from second header\0\0"s,
         148},
        {"Beta", 8, "Key1=b\0\0"s, 6},
        {"Gamma", 100, "\0\0"s, 0}, // a header without lines has no content
        {"Delta", 100, "\0\0"s, 0},
    };
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.section);
        std::vector<char> buffer(c.size, '#');
        const auto n = platform::GetPrivateProfileSection(c.section, buffer.data(), c.size, file.c_str());
        EXPECT_EQ(n, c.result);
        EXPECT_EQ(visible(buffer.data(), c.expected.size()), visible(c.expected.data(), c.expected.size()));
    }
}

struct WriteCase {
    const char* what;
    std::string before;
    const char* section;
    const char* key;
    const char* value;
    std::string after;
};

// Together these cases fix the write rules: a key is matched ignoring case but keeps its spelling,
// indent and blanks before the value; the first of repeated sections is changed; a new key goes
// after the section's last key line, before blank and comment lines; the file's line ending is
// reused; a null value removes the key and a null key removes the section.
TEST_F(ProfileFiles, WritesChangeOnlyTheirKey)
{
    const std::vector<WriteCase> cases = {
        {"value only, spelling and blanks kept", "// head\n[A]\nBAUD = 9600\nX=1\n", "a", "baud", "19200",
         "// head\n[A]\nBAUD = 19200\nX=1\n"},
        {"indented key keeps its indent", "[A]\n  key2 =  old  \nX=1\n", "A", "KEY2", "new",
         "[A]\n  key2 =  new\nX=1\n"},
        {"quoted value replaced whole", "[A]\nK=\"a b\"\n", "A", "K", "c", "[A]\nK=c\n"},
        {"first occurrence of a repeated section", "[A]\nK=1\n[B]\nK=2\n[a]\nK=3\n", "A", "k", "9",
         "[A]\nK=9\n[B]\nK=2\n[a]\nK=3\n"},
        {"CR LF endings stay", "[A]\r\nK=1\r\n[B]\r\nK=2\r\n", "B", "K", "3",
         "[A]\r\nK=1\r\n[B]\r\nK=3\r\n"},
        {"new key after the last key of the section", "[A]\nK=1\n\n// next\n[B]\nZ=1\n", "A", "New", "v",
         "[A]\nK=1\nNew=v\n\n// next\n[B]\nZ=1\n"},
        {"new key takes CR LF", "[A]\r\nK=1\r\n[B]\r\n", "A", "N", "2", "[A]\r\nK=1\r\nN=2\r\n[B]\r\n"},
        {"new key in a section without keys", "[A]\n[B]\nK=1\n", "A", "N", "2", "[A]\nN=2\n[B]\nK=1\n"},
        {"new key in the first of repeated sections", "[A]\nK=1\n[B]\n[A]\nL=2\n", "A", "N", "3",
         "[A]\nK=1\nN=3\n[B]\n[A]\nL=2\n"},
        {"new section at the end", "[A]\nK=1\n", "B", "K", "2", "[A]\nK=1\n[B]\nK=2\n"},
        {"last line without an ending", "[A]\nK=1", "B", "K", "2", "[A]\nK=1\n[B]\nK=2\n"},
        {"value of the last line without an ending", "[A]\nK=1", "A", "K", "22", "[A]\nK=22"},
        {"key without '=' gets one", "[A]\nFlag\n", "A", "flag", "Y", "[A]\nFlag=Y\n"},
        {"empty value", "[A]\nK=1\n", "A", "K", "", "[A]\nK=\n"},
        // Comments after the last key lead into what follows: a new key goes before them.
        {"comment that looks like the key is not touched", "[A]\n;K=1\n//K=2\n", "A", "K", "3",
         "[A]\nK=3\n;K=1\n//K=2\n"},
        {"key removed", "[A]\nK=1\nL=2\n", "A", "K", nullptr, "[A]\nL=2\n"},
        {"last key removed keeps the file's missing ending", "[A]\nK=1\nL=2", "A", "L", nullptr, "[A]\nK=1"},
        {"section removed with its lines", "[A]\nK=1\n[B]\nL=2\n[C]\n", "b", nullptr, nullptr, "[A]\nK=1\n[C]\n"},
        {"removing a missing key changes nothing", "[A]\nK=1\n", "A", "Z", nullptr, "[A]\nK=1\n"},
    };
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = write(c.before);
        // Every case, even removing a key that does not exist, is expected to report success.
        EXPECT_TRUE(platform::WritePrivateProfileString(c.section, c.key, c.value, file.c_str()));
        EXPECT_EQ(read(file), c.after);
    }
}

TEST_F(ProfileFiles, MissingFileIsCreated)
{
    const std::string file = path("new.ini");
    ASSERT_TRUE(platform::WritePrivateProfileString("CURRENT COM", "comport", "3", file.c_str()));
    // A created file gets its header spelled as given and LF line endings.
    EXPECT_EQ(read(file), "[CURRENT COM]\ncomport=3\n");
}

TEST_F(ProfileFiles, RefusedWritesLeaveTheFileAsItWas)
{
    const std::string before = "[A]\nK=1\n";
    struct Refused {
        const char* section;
        const char* key;
        const char* value;
    };
    // Each refused name or value would read back differently or add lines: a line break or CR, '='
    // in a key, a leading blank, a bracket or ';' at the start, ']' or blanks in a section name,
    // an empty name, or a null section.
    const std::vector<Refused> cases = {
        {"A", "K", "1\n[B]"},   // a value cannot add lines
        {"A", "K", "1\rX=2"},
        {"A", "K=L", "1"},      // '=' would split the key
        {"A", "", "1"},
        {"A", " K", "1"},       // would read back as another name
        {"A", "[B]", "1"},
        {"A", ";K", "1"},
        {"A]", "K", "1"},
        {"A\n", "K", "1"},
        {"A ", "K", "1"},       // blanks around a section name are not part of it when read
        {" A", "K", "1"},
        {"\tB", "K", "1"},
        {"", "K", "1"},
        {nullptr, "K", "1"},
    };
    for (const Refused& c : cases) {
        // c.key and c.value are never null in these cases, so they can be appended without a
        // check.
        SCOPED_TRACE(std::string(c.section ? c.section : "(null)") + "/" + c.key + "/" + c.value);
        const std::string file = write(before);
        EXPECT_FALSE(platform::WritePrivateProfileString(c.section, c.key, c.value, file.c_str()));
        EXPECT_EQ(read(file), before);
    }
    EXPECT_FALSE(platform::WritePrivateProfileString("A", "K", "1", nullptr));
}

TEST_F(ProfileFiles, BatchLandsWholeOrNotAtAll)
{
    const std::string file = write("[A]\nK=1\n[B]\nL=2\n");
    // The second entry's value holds a line break, so the whole batch is refused and the valid
    // first entry A/K=9 is not written either.
    EXPECT_FALSE(platform::WritePrivateProfileStrings({{"A", "K", "9"}, {"B", "L", "bad\nline"}}, file.c_str()));
    EXPECT_EQ(read(file), "[A]\nK=1\n[B]\nL=2\n");
    // Keys for the new section C arrive with B between them, yet end up under one [C] header in
    // the order given.
    EXPECT_TRUE(platform::WritePrivateProfileStrings(
        {{"A", "K", "9"}, {"C", "M", "3"}, {"B", "L", "8"}, {"C", "N", "4"}}, file.c_str()));
    EXPECT_EQ(read(file), "[A]\nK=9\n[B]\nL=8\n[C]\nM=3\nN=4\n");
}

TEST_F(ProfileFiles, ReplacementKeepsModeAndLinkAndSkipsUnchangedFiles)
{
    // real.ini gets mode 0640 and link.ini is a relative symlink to it; a write through the link
    // must change real.ini, leave the link in place and keep the mode.
    const std::string real = write("[A]\nK=1\n", "real.ini");
    ASSERT_EQ(chmod(real.c_str(), 0640), 0);
    const std::string link = path("link.ini");
    ASSERT_EQ(symlink("real.ini", link.c_str()), 0);

    ASSERT_TRUE(platform::WritePrivateProfileString("A", "K", "2", link.c_str()));
    struct stat st {};
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link was replaced by a file";
    EXPECT_EQ(read(real), "[A]\nK=2\n");
    ASSERT_EQ(stat(real.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    // Writing the value the file already holds leaves the very same file in place.
    const ino_t inode = st.st_ino;
    ASSERT_TRUE(platform::WritePrivateProfileString("a", "k", "2", real.c_str()));
    ASSERT_EQ(stat(real.c_str(), &st), 0);
    EXPECT_EQ(st.st_ino, inode);

    // No temporary file is left behind.
    const std::string listing = [&] {
        std::string out;
        FILE* p = popen(("ls -A '" + dir_.str() + "'").c_str(), "r");
        char line[256];
        while (p != nullptr && std::fgets(line, sizeof line, p) != nullptr)
            out += line;
        if (p != nullptr)
            pclose(p);
        return out;
    }();
    EXPECT_EQ(listing, "link.ini\nreal.ini\n");
}

} // namespace
