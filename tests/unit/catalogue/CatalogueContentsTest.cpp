// The shipped catalogue (data/kvmsgs.xml) against the message list (Messages.def): every
// message the engine can log has an English text whose conversions take exactly the
// arguments the code passes, and the catalogue passes its own schema.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "engine/util/ConsumeXML.h"
#include "engine/util/MessageFormat.h"
#include "engine/util/Messages.h"

namespace {

const std::string kDataDir = QLXKV_DATA_DIR;

class ShippedCatalogue : public ::testing::Test {
protected:
    void SetUp() override
    {
        reader.setXMLFileName((kDataDir + "/kvmsgs.xml").c_str());
        reader.setXSDFileName((kDataDir + "/kvmsgs.xsd").c_str());
        ASSERT_EQ(reader.validateXml(), 0) << reader.firstError();
        ASSERT_TRUE(reader.languageExist("ENU"));
        reader.getMessages("ENU", table);
    }

    CConsumeXML reader;
    CConsumeXML::MessageTable table{};
};

TEST_F(ShippedCatalogue, EveryDeclaredMessageHasATextWithTheDeclaredConversions)
{
    for (const MessageSignature& sig : kMessageSignatures) {
        SCOPED_TRACE("message " + std::to_string(sig.id));
        ASSERT_LT(sig.id, table.size());
        if (!table[sig.id]) {
            ADD_FAILURE() << "no text in the catalogue";
            continue;
        }
        // One letter per conversion: 'i' number, 's' text, '?' a conversion that takes no
        // argument safely (such as %p or %n); it must match the declared argument kinds.
        EXPECT_EQ(conversionKinds(table[sig.id]->c_str()), std::string(sig.kinds)) << '"' << *table[sig.id] << '"';
    }
}

TEST_F(ShippedCatalogue, EveryTextBelongsToADeclaredMessage)
{
    std::set<std::uint16_t> declared;
    for (const MessageSignature& sig : kMessageSignatures)
        declared.insert(sig.id);
    for (std::size_t id = 0; id < table.size(); ++id) {
        if (table[id]) {
            EXPECT_TRUE(declared.count(static_cast<std::uint16_t>(id)) == 1)
                << "text for message " << id << " that Messages.def does not declare";
        }
    }
}

TEST_F(ShippedCatalogue, MessageListIsInIdOrder)
{
    std::uint16_t previous = 0;
    for (const MessageSignature& sig : kMessageSignatures) {
        EXPECT_GT(sig.id, previous) << "Messages.def out of order at " << sig.id;
        previous = sig.id;
    }
}

// Result codes 1 to 69 are described by the message of the same number; a few others by
// messages of their own (70 to 75 by 300 and 317 to 321, any unknown code by 174).
TEST_F(ShippedCatalogue, EveryResultCodeDescriptionExistsAndReadsAfterItsLabel)
{
    std::vector<std::uint16_t> descriptions;
    for (std::uint16_t id = 1; id <= 69; ++id)
        descriptions.push_back(id);
    for (std::uint16_t id : {174, 300, 317, 318, 319, 320, 321, 324, 335, 339, 353})
        descriptions.push_back(id);

    for (std::uint16_t id : descriptions) {
        SCOPED_TRACE("description " + std::to_string(id));
        ASSERT_TRUE(table[id].has_value());
        const std::string& text = *table[id];
        ASSERT_FALSE(text.empty());
        // The failure report writes "Error description = %s." itself.
        EXPECT_NE(text.back(), '.') << text;
        // Copied as it is into the report, so only 33 and 353 may hold a conversion: the one
        // text the report fills in (the scanner's stored reply).
        const std::string expectedKinds = (id == 33 || id == 353) ? "s" : "";
        EXPECT_EQ(conversionKinds(text.c_str()), expectedKinds) << text;
    }
}

TEST_F(ShippedCatalogue, TextsCarryNoLineBreaksSinceTheCodeAddsThem)
{
    for (std::size_t id = 0; id < table.size(); ++id) {
        if (table[id]) {
            EXPECT_EQ(table[id]->find_first_of("\r\n"), std::string::npos) << "message " << id;
        }
    }
}

TEST_F(ShippedCatalogue, LanguageCodeIsFoundInAnyCase)
{
    EXPECT_TRUE(reader.languageExist("enu"));
    EXPECT_TRUE(reader.languageExist("Enu"));
    EXPECT_FALSE(reader.languageExist("EN"));
    EXPECT_FALSE(reader.languageExist(""));
}

// Continuation texts keep their leading blank or comma: the log line they extend would run
// together otherwise.
TEST_F(ShippedCatalogue, ContinuationTextsKeepTheirLeadingSeparator)
{
    for (std::uint16_t id : {118, 120, 137, 141}) {
        ASSERT_TRUE(table[id].has_value()) << id;
        ASSERT_FALSE(table[id]->empty()) << id;
        EXPECT_TRUE(table[id]->front() == ' ' || table[id]->front() == ',') << id << ": " << *table[id];
    }
}

} // namespace
