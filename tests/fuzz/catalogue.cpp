// The message catalogue reader on any kvmsgs.xml, checked against the shipped kvmsgs.xsd:
// CConsumeXML::validateXml, then languageExist, getMessages and the single-message lookups.
//
// Input: the catalogue file. The lookups ask for the languages a technician's LANGUAGE
// may name: the shipped ENU, the same in lower case, one that is absent, and the empty text.
#include <cstdint>
#include <filesystem>
#include <string>

#include "FuzzSupport.h"
#include "engine/util/ConsumeXML.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::filesystem::path folder = fuzzsupport::freshFolder("catalogue");
    const std::string file = (folder / "kvmsgs.xml").string();
    fuzzsupport::writeFile(file, fuzzsupport::textOf(data, size));

    CConsumeXML catalogue;
    catalogue.setXMLFileName(file.c_str());
    catalogue.setXSDFileName(fuzzsupport::shippedData("kvmsgs.xsd").c_str());
    const std::uint16_t result = catalogue.validateXml();
    FUZZ_CHECK(result == 0 || result == 66);
    // A refused catalogue says why, and hands out nothing.
    FUZZ_CHECK((result == 0) == catalogue.firstError().empty());

    for (const char* language : {"ENU", "enu", "XX", ""}) {
        const bool exists = catalogue.languageExist(language);
        if (result != 0)
            FUZZ_CHECK(!exists);
        CConsumeXML::MessageTable table;
        catalogue.getMessages(language, table);
        for (std::uint16_t id : {0, 1, 69, 999}) {
            std::string text;
            const std::uint16_t found = catalogue.getMessageDetail(language, id, text);
            FUZZ_CHECK(found == 0 || found == 69);
            // The table and the single lookup read the same texts.
            FUZZ_CHECK((found == 0) == table[id].has_value());
            if (found == 0)
                FUZZ_CHECK(text == *table[id]);
            FUZZ_CHECK(catalogue.messageExist(language, id) == (found == 0));
            if (found == 0)
                FUZZ_CHECK(exists);
        }
    }
    return 0;
}
