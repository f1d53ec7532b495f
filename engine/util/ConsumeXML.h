// CConsumeXML: reads the message catalogue (kvmsgs.xml), checks it against its schema
// (kvmsgs.xsd) and hands out the message texts of one language.
#pragma once

#include <array>
#include <memory>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

class CConsumeXML {
public:
    using MessageTable = std::array<std::optional<std::string>, 1000>;

    CConsumeXML();
    ~CConsumeXML();
    CConsumeXML(const CConsumeXML&) = delete;
    CConsumeXML& operator=(const CConsumeXML&) = delete;

    void setXMLFileName(const char* name);
    void setXSDFileName(const char* name);
    bool fileNamesSet() const;

    // 0 when the catalogue loaded and validated against the schema, 66 otherwise.
    std::uint16_t validateXml();
    // Whether a language element with that code exists (code compared ignoring case).
    bool languageExist(const char* language);
    // Fills table with the texts of every language element of that code, by message id;
    // later elements overwrite earlier ones; ids outside the table are skipped.
    void getMessages(const char* language, MessageTable& table);
    // Single-message lookups: 0 and the text, or 69 when there is none.
    std::uint16_t getMessageDetail(const char* language, std::uint16_t id, std::string& text);
    bool messageExist(const char* language, std::uint16_t id);
    // What made the last validateXml fail (file, line and the parser's or schema checker's
    // words), for the log; empty after a load that passed.
    const std::string& firstError() const;

private:
    struct Document; // the parsed catalogue

    // Calls visit with each id and text of every language element of that code, in document
    // order; ids that do not fit the message table are left out.
    void forEachMessage(const char* language,
                        const std::function<void(std::size_t, std::string)>& visit) const;

    std::string xmlFileName_;
    std::string xsdFileName_;
    std::unique_ptr<Document> document_;
    std::string firstError_;
};
