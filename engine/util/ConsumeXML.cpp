// CConsumeXML on libxml2: the catalogue is parsed once by validateXml, checked against the
// schema, and kept as a tree that the lookups walk.
//
// The catalogue is a file a person edits, so it is read as untrusted input: no network, no
// external entities or DTDs loaded, no entity substitution, and every error of the parser or
// the schema checker is caught by our own handler instead of being printed on the console of
// a technician's run (the first one is kept for the log).
#include "engine/Result.h"
#include "engine/util/ConsumeXML.h"

#include "platform/inputfile.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlschemas.h>

#include <cstddef>
#include <functional>
#include <string_view>
#include <vector>

namespace {

struct DocFree {
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
struct SchemaParserFree {
    void operator()(xmlSchemaParserCtxt* ctxt) const { xmlSchemaFreeParserCtxt(ctxt); }
};
struct SchemaFree {
    void operator()(xmlSchema* schema) const { xmlSchemaFree(schema); }
};
struct SchemaValidFree {
    void operator()(xmlSchemaValidCtxt* ctxt) const { xmlSchemaFreeValidCtxt(ctxt); }
};
struct XmlCharFree {
    void operator()(xmlChar* text) const { xmlFree(text); }
};

// The error argument of a structured handler: xmlErrorPtr in older libxml2, a pointer to a
// const xmlError in newer ones. Taken from the handler type so that both build.
template <class F>
struct HandlerErrorArg;
template <class E>
struct HandlerErrorArg<void (*)(void*, E)> {
    using type = E;
};
using XmlErrorArg = HandlerErrorArg<xmlStructuredErrorFunc>::type;

using DocPtr = std::unique_ptr<xmlDoc, DocFree>;
using XmlText = std::unique_ptr<xmlChar, XmlCharFree>;

// Keeps the first error that libxml2 reports while it lives, and keeps libxml2 from printing
// anything. libxml2's global handlers are per thread; the previous ones come back at the end.
class ErrorCapture {
public:
    ErrorCapture()
        : oldStructured_(xmlStructuredError), oldStructuredContext_(xmlStructuredErrorContext),
          oldGeneric_(xmlGenericError), oldGenericContext_(xmlGenericErrorContext)
    {
        xmlSetStructuredErrorFunc(this, &ErrorCapture::onStructured);
        xmlSetGenericErrorFunc(this, &ErrorCapture::onGeneric);
    }
    ~ErrorCapture()
    {
        xmlSetStructuredErrorFunc(oldStructuredContext_, oldStructured_);
        xmlSetGenericErrorFunc(oldGenericContext_, oldGeneric_);
    }
    ErrorCapture(const ErrorCapture&) = delete;
    ErrorCapture& operator=(const ErrorCapture&) = delete;

    static void onStructured(void* self, XmlErrorArg error)
    {
        auto* capture = static_cast<ErrorCapture*>(self);
        if (error == nullptr || !capture->first_.empty())
            return;
        std::string text;
        if (error->file != nullptr) {
            text += error->file;
            text += ':';
            if (error->line > 0)
                text += std::to_string(error->line) + ':';
            text += ' ';
        }
        text += error->message != nullptr ? error->message : "XML error";
        capture->note(std::move(text));
    }
    // The unstructured channel carries printf-style pieces; a short fixed note is all we keep.
    static void onGeneric(void* self, const char* /*fmt*/, ...)
    {
        static_cast<ErrorCapture*>(self)->note("XML error");
    }

    void note(std::string text)
    {
        if (!first_.empty())
            return;
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        first_ = std::move(text);
    }
    const std::string& first() const { return first_; }

private:
    xmlStructuredErrorFunc oldStructured_;
    void* oldStructuredContext_;
    xmlGenericErrorFunc oldGeneric_;
    void* oldGenericContext_;
    std::string first_;
};

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// A message id as the catalogue writes it: blanks, then decimal digits up to the first other
// character. Ids that are empty or do not fit the table give nothing.
std::optional<std::size_t> parseMessageId(std::string_view text, std::size_t tableSize)
{
    std::size_t i = 0;
    while (i < text.size() && isBlank(text[i]))
        ++i;
    std::size_t value = 0;
    bool digits = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        digits = true;
        value = value * 10 + static_cast<std::size_t>(text[i] - '0');
        if (value >= tableSize)
            return std::nullopt; // also keeps a long run of digits from overflowing
    }
    if (!digits)
        return std::nullopt;
    return value;
}

std::string contentOf(const xmlNode* node)
{
    const XmlText content(xmlNodeGetContent(node));
    return content ? std::string(reinterpret_cast<const char*>(content.get())) : std::string();
}

bool nameIs(const xmlNode* node, const char* name)
{
    return node->type == XML_ELEMENT_NODE && xmlStrcmp(node->name, BAD_CAST name) == 0;
}

// The elements of that name anywhere below parent, in document order.
void collectElements(const xmlNode* parent, const char* name, std::vector<const xmlNode*>& found)
{
    for (const xmlNode* child = parent->children; child != nullptr; child = child->next) {
        if (child->type != XML_ELEMENT_NODE)
            continue;
        if (nameIs(child, name))
            found.push_back(child);
        collectElements(child, name, found);
    }
}

bool sameIgnoringCase(const char* a, const char* b)
{
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        const auto la = static_cast<unsigned char>(*a >= 'A' && *a <= 'Z' ? *a - 'A' + 'a' : *a);
        const auto lb = static_cast<unsigned char>(*b >= 'A' && *b <= 'Z' ? *b - 'A' + 'a' : *b);
        if (la != lb)
            return false;
    }
    return *a == *b;
}

// Whether a child of the document element is a language element of that code.
bool isLanguage(const xmlNode* node, const char* language)
{
    if (node->type != XML_ELEMENT_NODE)
        return false;
    const XmlText code(xmlGetNoNsProp(node, BAD_CAST "langcode"));
    return code && sameIgnoringCase(reinterpret_cast<const char*>(code.get()), language);
}

} // namespace

struct CConsumeXML::Document {
    DocPtr doc;
};

CConsumeXML::CConsumeXML() = default;
CConsumeXML::~CConsumeXML() = default;

void CConsumeXML::setXMLFileName(const char* name)
{
    xmlFileName_ = name != nullptr ? name : "";
}

void CConsumeXML::setXSDFileName(const char* name)
{
    xsdFileName_ = name != nullptr ? name : "";
}

bool CConsumeXML::fileNamesSet() const
{
    return !xmlFileName_.empty() && !xsdFileName_.empty();
}

const std::string& CConsumeXML::firstError() const
{
    return firstError_;
}

std::uint16_t CConsumeXML::validateXml()
{
    // A new load replaces the old one; after a failure no document is kept, so the lookups
    // find nothing rather than texts of a catalogue that did not pass.
    document_.reset();
    firstError_.clear();
    if (!fileNamesSet()) {
        firstError_ = "catalogue or schema file name not set";
        return Result::CatalogueInvalid;
    }

    // Both files are read through the platform's bounded reader first: libxml2 would open a
    // named pipe or a device by name and wait on it or read it without end.
    std::string catalogueText;
    std::string schemaText;
    std::string why;
    if (!platform::readInputFile(xmlFileName_, platform::kMaxCatalogueFileSize, catalogueText, &why)) {
        firstError_ = xmlFileName_ + ": " + why;
        return Result::CatalogueInvalid;
    }
    if (!platform::readInputFile(xsdFileName_, platform::kMaxCatalogueFileSize, schemaText, &why)) {
        firstError_ = xsdFileName_ + ": " + why;
        return Result::CatalogueInvalid;
    }

    ErrorCapture errors;
    DocPtr doc(xmlReadMemory(catalogueText.data(), static_cast<int>(catalogueText.size()), xmlFileName_.c_str(),
                             nullptr, XML_PARSE_NONET));
    if (!doc || xmlDocGetRootElement(doc.get()) == nullptr) {
        firstError_ = errors.first().empty() ? xmlFileName_ + ": cannot be read" : errors.first();
        return Result::CatalogueInvalid;
    }

    const std::unique_ptr<xmlSchemaParserCtxt, SchemaParserFree> parser(
        xmlSchemaNewMemParserCtxt(schemaText.data(), static_cast<int>(schemaText.size())));
    std::unique_ptr<xmlSchema, SchemaFree> schema;
    if (parser)
        schema.reset(xmlSchemaParse(parser.get()));
    if (!schema) {
        firstError_ = errors.first().empty() ? xsdFileName_ + ": schema cannot be read" : errors.first();
        return Result::CatalogueInvalid;
    }
    const std::unique_ptr<xmlSchemaValidCtxt, SchemaValidFree> validator(xmlSchemaNewValidCtxt(schema.get()));
    if (!validator || xmlSchemaValidateDoc(validator.get(), doc.get()) != 0) {
        firstError_ = errors.first().empty() ? xmlFileName_ + ": does not match the schema" : errors.first();
        return Result::CatalogueInvalid;
    }

    document_ = std::make_unique<Document>();
    document_->doc = std::move(doc);
    return Result::Success;
}

bool CConsumeXML::languageExist(const char* language)
{
    if (!document_ || language == nullptr)
        return false;
    const xmlNode* root = xmlDocGetRootElement(document_->doc.get());
    for (const xmlNode* child = root->children; child != nullptr; child = child->next) {
        if (isLanguage(child, language))
            return true;
    }
    return false;
}

void CConsumeXML::forEachMessage(const char* language,
                                 const std::function<void(std::size_t, std::string)>& visit) const
{
    if (!document_ || language == nullptr)
        return;
    const xmlNode* root = xmlDocGetRootElement(document_->doc.get());
    for (const xmlNode* child = root->children; child != nullptr; child = child->next) {
        if (!isLanguage(child, language))
            continue;
        // The n-th id and the n-th text of the language form message n, as many as there are
        // message elements; a language that lacks ids or texts for some of them loses those.
        std::vector<const xmlNode*> messages;
        std::vector<const xmlNode*> ids;
        std::vector<const xmlNode*> texts;
        collectElements(child, "message", messages);
        collectElements(child, "messageid", ids);
        collectElements(child, "messagetext", texts);
        for (std::size_t i = 0; i < messages.size() && i < ids.size() && i < texts.size(); ++i) {
            const auto id = parseMessageId(contentOf(ids[i]), std::tuple_size_v<MessageTable>);
            if (id)
                visit(*id, contentOf(texts[i]));
        }
    }
}

void CConsumeXML::getMessages(const char* language, MessageTable& table)
{
    forEachMessage(language, [&table](std::size_t id, std::string text) { table[id] = std::move(text); });
}

std::uint16_t CConsumeXML::getMessageDetail(const char* language, std::uint16_t id, std::string& text)
{
    std::optional<std::string> found;
    forEachMessage(language, [&](std::size_t messageId, std::string messageText) {
        if (messageId == id)
            found = std::move(messageText);
    });
    if (!found)
        return Result::MessageTextMissing;
    text = std::move(*found);
    return Result::Success;
}

bool CConsumeXML::messageExist(const char* language, std::uint16_t id)
{
    std::string text;
    return getMessageDetail(language, id, text) == 0;
}
