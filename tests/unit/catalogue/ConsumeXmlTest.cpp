// CConsumeXML on small catalogues made for each case, checked against the shipped schema.
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>

#include "TempFolder.h"
#include "engine/util/ConsumeXML.h"

namespace {

// Every case validates against this shipped schema, so a catalogue built by the helpers below must
// keep its structure: message inside language inside kvmessages, with messageid before
// messagetext.
const std::string kSchema = std::string(QLXKV_DATA_DIR) + "/kvmsgs.xsd";

// Id and text are inserted unescaped, so a test can pass markup, entity references or CDATA
// through them on purpose, as TextsComeThroughExactly does.
std::string message(const std::string& id, const std::string& text)
{
    return "<message><messageid>" + id + "</messageid><messagetext>" + text + "</messagetext></message>";
}

// The code goes into the langcode attribute exactly as given, so tests can write lower-case codes
// to check case-blind matching.
std::string language(const std::string& code, const std::string& messages)
{
    return "<language langcode=\"" + code + "\">" + messages + "</language>";
}

// Adds the XML declaration and the kvmessages root around any number of language elements.
std::string catalogue(const std::string& body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<kvmessages>\n" + body + "\n</kvmessages>\n";
}

// Each test gets a new TempFolder, so the written kvmsgs.xml and the QLXKV_PREFIX setting go away
// when the test ends. The table starts with every entry empty, so a test sees only what
// getMessages fills.
class ConsumeXml : public ::testing::Test {
protected:
    // Writes the catalogue, points a fresh reader at it and the shipped schema, validates.
    std::uint16_t load(const std::string& content)
    {
        // The file is written before its name is handed to the reader, so validateXml below reads
        // this content.
        reader.setXMLFileName(folder.write("kvmsgs.xml", content).c_str());
        reader.setXSDFileName(kSchema.c_str());
        // Tests compare this code with 0 or 66; on a failure firstError() holds the parser's
        // words, which the asserts print.
        return reader.validateXml();
    }

    TempFolder folder;
    CConsumeXML reader;
    CConsumeXML::MessageTable table{};
};

TEST_F(ConsumeXml, LowerCaseLanguageFindsUpperCaseCode)
{
    ASSERT_EQ(load(catalogue(language("ENU", message("87", "INI file read")))), 0) << reader.firstError();
    EXPECT_TRUE(reader.languageExist("enu"));
    EXPECT_FALSE(reader.languageExist("deu"));
    // getMessages accepts the same lower-case code that languageExist matched.
    reader.getMessages("enu", table);
    ASSERT_TRUE(table[87].has_value());
    EXPECT_EQ(*table[87], "INI file read");
}

TEST_F(ConsumeXml, SecondLanguageElementOfTheSameCodeOverwritesItsIds)
{
    // Texts merge by id across language elements whose codes match without regard to case: the
    // later "enu" element replaces 87 but leaves 88 from the first, and the DEU element between
    // them changes nothing for ENU.
    ASSERT_EQ(load(catalogue(language("ENU", message("87", "first") + message("88", "kept")) +
                             language("DEU", message("87", "other language")) +
                             language("enu", message("87", "second")))),
              0)
        << reader.firstError();
    reader.getMessages("ENU", table);
    ASSERT_TRUE(table[87] && table[88]);
    EXPECT_EQ(*table[87], "second");
    EXPECT_EQ(*table[88], "kept");

    std::string text;
    // getMessageDetail returns 0 when it finds the text and sees the same merged result as
    // getMessages.
    EXPECT_EQ(reader.getMessageDetail("ENU", 87, text), 0);
    EXPECT_EQ(text, "second");
}

TEST_F(ConsumeXml, CommentsAndTextBetweenLanguagesAreSkipped)
{
    // The comment and the whitespace between the two language elements must not stop the reader
    // before it reaches ENU.
    ASSERT_EQ(load(catalogue(language("DEU", message("1", "Verbindung")) +
                             "\n  <!-- the English texts follow -->\n  " +
                             language("ENU", message("1", "link")))),
              0)
        << reader.firstError();
    EXPECT_TRUE(reader.languageExist("ENU"));
    reader.getMessages("ENU", table);
    ASSERT_TRUE(table[1].has_value());
    EXPECT_EQ(*table[1], "link");
}

// Texts are formats and log-line continuations: blanks, escaped markup characters and
// percent signs must come through exactly.
TEST_F(ConsumeXml, TextsComeThroughExactly)
{
    // The entities decode to their characters while "%%" stays doubled: the reader does no
    // formatting, so percent signs reach formatMessage untouched. CDATA gives its content without
    // the markers, and an empty messagetext gives an entry that is present but empty.
    ASSERT_EQ(load(catalogue(language("ENU", message("118", ", CRC-32 = %.8X") + message("137", " scanner %s ") +
                                                 message("5", "a &amp; b &lt;c&gt; 100%%") +
                                                 message("6", "<![CDATA[x < y]]>") + message("7", "")))),
              0)
        << reader.firstError();
    reader.getMessages("ENU", table);
    ASSERT_TRUE(table[118] && table[137] && table[5] && table[6] && table[7]);
    EXPECT_EQ(*table[118], ", CRC-32 = %.8X");
    EXPECT_EQ(*table[137], " scanner %s ");
    EXPECT_EQ(*table[5], "a & b <c> 100%%");
    EXPECT_EQ(*table[6], "x < y");
    EXPECT_EQ(*table[7], "");
}

// Ids are read as blanks and decimal digits; an id the message table cannot hold is passed
// over without touching any entry, however long its digits run.
TEST_F(ConsumeXml, IdsOutsideTheTableAreSkipped)
{
    // The table's last index is 999, so 1000 and the 26-digit id are skipped, and "0042" reads as
    // decimal 42. Four entries remain: 12, 0, 999 and 42.
    ASSERT_EQ(load(catalogue(language("ENU", message("  12  ", "blanks around") + message("0", "zero") +
                                                 message("999", "last") + message("1000", "too big") +
                                                 message("99999999999999999999999999", "huge") +
                                                 message("0042", "leading zeros")))),
              0)
        << reader.firstError();
    reader.getMessages("ENU", table);

    // Counting every entry, not only the four expected ones, catches a skipped id that was written
    // at some other index.
    std::size_t filled = 0;
    for (const auto& entry : table)
        filled += entry.has_value() ? 1 : 0;
    EXPECT_EQ(filled, 4u);
    ASSERT_TRUE(table[12] && table[0] && table[999] && table[42]);
    EXPECT_EQ(*table[12], "blanks around");
    EXPECT_EQ(*table[0], "zero");
    EXPECT_EQ(*table[999], "last");
    EXPECT_EQ(*table[42], "leading zeros");

    std::string text = "untouched";
    // Asking for an id beyond the table gives 69, the same code as an absent id, and the output
    // string keeps its earlier value.
    EXPECT_EQ(reader.getMessageDetail("ENU", 1000, text), 69);
    EXPECT_EQ(text, "untouched");
}

TEST_F(ConsumeXml, SingleMessageLookups)
{
    ASSERT_EQ(load(catalogue(language("ENU", message("87", "read")))), 0) << reader.firstError();
    std::string text = "untouched";
    // 69 comes back for an absent id and for an absent language alike. The "untouched" value shows
    // that text is written only when a lookup succeeds.
    EXPECT_EQ(reader.getMessageDetail("ENU", 88, text), 69);
    EXPECT_EQ(text, "untouched");
    EXPECT_EQ(reader.getMessageDetail("DEU", 87, text), 69);
    EXPECT_EQ(text, "untouched");
    EXPECT_EQ(reader.getMessageDetail("enu", 87, text), 0);
    EXPECT_EQ(text, "read");
    EXPECT_TRUE(reader.messageExist("ENU", 87));
    EXPECT_FALSE(reader.messageExist("ENU", 88));
}

// One failing load: what names the case and also becomes the gtest parameter name, so it must be
// letters, digits and underscores only. content replaces the good catalogue on disk.
struct BrokenCatalogue {
    const char* what;
    const char* content; // nullptr: no catalogue file at all
};

// Names the case in test listings and failure reports.
void PrintTo(const BrokenCatalogue& c, std::ostream* os)
{
    *os << c.what;
}

// Inherits load, folder, reader and table from ConsumeXml, so every parameter starts from the same
// fixture state.
class ConsumeXmlBroken : public ConsumeXml, public ::testing::WithParamInterface<BrokenCatalogue> {};

// Every way a catalogue can fail to load gives 66, keeps no document (so the lookups find
// nothing), and leaves the console alone: the parser's words are kept for the log.
TEST_P(ConsumeXmlBroken, Gives66QuietlyAndKeepsNothing)
{
    // A good catalogue first, so that a failed reload must drop it.
    ASSERT_EQ(load(catalogue(language("ENU", message("87", "read")))), 0) << reader.firstError();

    const BrokenCatalogue& c = GetParam();
    // Removing the file keeps the reader's file name unchanged, so the missing case differs from a
    // good load only by the file's absence.
    if (c.content != nullptr)
        folder.write("kvmsgs.xml", c.content);
    else
        std::remove(folder.file("kvmsgs.xml").c_str());

    // Only validateXml runs while both streams are captured, so any console output from the parser
    // would appear in out or err.
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    const std::uint16_t result = reader.validateXml();
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();

    EXPECT_EQ(result, 66);
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "");
    EXPECT_FALSE(reader.firstError().empty());
    EXPECT_FALSE(reader.languageExist("ENU"));
    reader.getMessages("ENU", table);
    EXPECT_FALSE(table[87].has_value());
}

// The lambda turns what into the test name, for example Gives66QuietlyAndKeepsNothing/missing.
// "empty" leaves a zero-length file, unlike "missing". The unknown_element, no_langcode,
// id_not_a_number and text_before_id documents are well-formed XML and break only the catalogue's
// structure. The last two declare entities in a DOCTYPE and must still end in 66.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConsumeXmlBroken,
    ::testing::Values(
        BrokenCatalogue{"missing", nullptr},
        BrokenCatalogue{"empty", ""},
        BrokenCatalogue{"not_well_formed", "<kvmessages><language langcode=\"ENU\"><message>"},
        BrokenCatalogue{"unknown_element",
                        "<kvmessages><language langcode=\"ENU\"><msg>1</msg></language></kvmessages>"},
        BrokenCatalogue{"no_langcode", "<kvmessages><language><message><messageid>1</messageid>"
                                       "<messagetext>x</messagetext></message></language></kvmessages>"},
        BrokenCatalogue{"id_not_a_number", "<kvmessages><language langcode=\"ENU\"><message><messageid>x1"
                                           "</messageid><messagetext>x</messagetext></message></language>"
                                           "</kvmessages>"},
        BrokenCatalogue{"text_before_id", "<kvmessages><language langcode=\"ENU\"><message><messagetext>x"
                                          "</messagetext><messageid>1</messageid></message></language>"
                                          "</kvmessages>"},
        BrokenCatalogue{"external_entity",
                        "<?xml version=\"1.0\"?><!DOCTYPE kvmessages [<!ENTITY e SYSTEM \"file:///etc/passwd\">]>"
                        "<kvmessages><language langcode=\"ENU\"><message><messageid>1</messageid>"
                        "<messagetext>&e;</messagetext></message></language></kvmessages>"},
        BrokenCatalogue{"entity_expansion",
                        "<?xml version=\"1.0\"?><!DOCTYPE kvmessages [<!ENTITY a \"aaaaaaaaaa\">"
                        "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">"
                        "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\"><!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">"
                        "<!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\"><!ENTITY g \"&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;\">"
                        "<!ENTITY h \"&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;\"><!ENTITY i \"&h;&h;&h;&h;&h;&h;&h;&h;&h;&h;\">]>"
                        "<kvmessages><language langcode=\"ENU\"><message><messageid>1</messageid>"
                        "<messagetext>&i;</messagetext></message></language></kvmessages>"}),
    [](const ::testing::TestParamInfo<BrokenCatalogue>& param) { return std::string(param.param.what); });

TEST_F(ConsumeXml, MissingOrBrokenSchemaGives66)
{
    // The catalogue stays the same throughout the loop, so each 66 comes from the schema alone.
    const std::string good = catalogue(language("ENU", message("87", "read")));
    reader.setXMLFileName(folder.write("kvmsgs.xml", good).c_str());

    // An empty string stands for no schema file at all (absent.xsd is never written). The other
    // two are a cut-off schema and text that is not XML.
    for (const char* schema : {"", "<xs:schema", "not a schema"}) {
        SCOPED_TRACE(schema);
        if (*schema != '\0')
            reader.setXSDFileName(folder.write("kvmsgs.xsd", schema).c_str());
        else
            reader.setXSDFileName(folder.file("absent.xsd").c_str());
        testing::internal::CaptureStderr();
        EXPECT_EQ(reader.validateXml(), 66);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        // A good catalogue is not kept when its schema cannot be loaded.
        EXPECT_FALSE(reader.languageExist("ENU"));
    }
}

// A catalogue that failed is read afresh by the next load: once it is mended, it loads.
TEST_F(ConsumeXml, ReloadAfterFailurePicksUpTheMendedFile)
{
    // The stray bad element inside language fails against the schema.
    ASSERT_EQ(load("<kvmessages><language langcode=\"ENU\"><bad/></language></kvmessages>"), 66);
    folder.write("kvmsgs.xml", catalogue(language("ENU", message("87", "mended"))));
    // The name is not set again: each validateXml call rereads the file from disk rather than
    // reusing the earlier failure.
    ASSERT_EQ(reader.validateXml(), 0) << reader.firstError();
    // A successful load clears the error left by the failed one.
    EXPECT_TRUE(reader.firstError().empty());
    reader.getMessages("ENU", table);
    ASSERT_TRUE(table[87].has_value());
    EXPECT_EQ(*table[87], "mended");
}

TEST_F(ConsumeXml, FileNamesMustBothBeSet)
{
    EXPECT_FALSE(reader.fileNamesSet());
    reader.setXMLFileName("kvmsgs.xml");
    EXPECT_FALSE(reader.fileNamesSet());
    reader.setXSDFileName("kvmsgs.xsd");
    EXPECT_TRUE(reader.fileNamesSet());
    reader.setXMLFileName(nullptr);
    EXPECT_FALSE(reader.fileNamesSet());
    // With the XML name unset, validateXml gives the same 66 as for a broken catalogue.
    EXPECT_EQ(reader.validateXml(), 66);
}

TEST_F(ConsumeXml, LookupsBeforeAnyLoadFindNothing)
{
    EXPECT_FALSE(reader.languageExist("ENU"));
    // A null language code is answered with false, the same as an unknown one.
    EXPECT_FALSE(reader.languageExist(nullptr));
    // Before any load, getMessages leaves every entry of the table empty.
    reader.getMessages("ENU", table);
    for (const auto& entry : table)
        EXPECT_FALSE(entry.has_value());
}

} // namespace
