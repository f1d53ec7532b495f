// Registry tree operations and the REGEDIT4 reader and writer.
#include "platform/registrytree.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace platform::reg {

std::string foldCase(std::string_view name)
{
    std::string folded(name);
    for (char& c : folded)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return folded;
}

std::vector<std::string> splitPath(std::string_view path)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('\\', start), path.size());
        if (end > start)
            parts.emplace_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

Tree::Tree() : root_(std::make_unique<Node>()) {}

const Tree::Node* Tree::find(std::string_view path) const
{
    const Node* node = root_.get();
    for (const std::string& part : splitPath(path)) {
        const auto it = node->children.find(foldCase(part));
        if (it == node->children.end())
            return nullptr;
        node = it->second.get();
    }
    return node;
}

Tree::Node* Tree::find(std::string_view path)
{
    return const_cast<Node*>(static_cast<const Tree*>(this)->find(path));
}

Tree::Node* Tree::ensure(std::string_view path)
{
    Node* node = root_.get();
    for (const std::string& part : splitPath(path)) {
        auto& slot = node->children[foldCase(part)];
        if (!slot) {
            slot = std::make_unique<Node>();
            slot->name = part;
        }
        node = slot.get();
    }
    return node;
}

bool Tree::removeKey(std::string_view path)
{
    const std::vector<std::string> parts = splitPath(path);
    if (parts.empty())
        return false;
    Node* parent = root_.get();
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        const auto it = parent->children.find(foldCase(parts[i]));
        if (it == parent->children.end())
            return false;
        parent = it->second.get();
    }
    const auto it = parent->children.find(foldCase(parts.back()));
    if (it == parent->children.end() || !it->second->children.empty())
        return false;
    parent->children.erase(it);
    return true;
}

const Value* Tree::findValue(const Node& key, std::string_view name)
{
    const auto it = key.valueIndex.find(foldCase(name));
    return it == key.valueIndex.end() ? nullptr : &key.values[it->second];
}

void Tree::setValue(Node& key, Value value)
{
    const auto [it, added] = key.valueIndex.try_emplace(foldCase(value.name), key.values.size());
    if (added) {
        key.values.push_back(std::move(value));
        return;
    }
    Value& old = key.values[it->second];
    value.name = old.name;
    old = std::move(value);
}

bool Tree::removeValue(Node& key, std::string_view name)
{
    const auto it = key.valueIndex.find(foldCase(name));
    if (it == key.valueIndex.end())
        return false;
    const std::size_t at = it->second;
    key.values.erase(key.values.begin() + static_cast<std::ptrdiff_t>(at));
    key.valueIndex.erase(it);
    for (auto& entry : key.valueIndex) {
        if (entry.second > at)
            --entry.second;
    }
    return true;
}

// ---- REGEDIT4 text ------------------------------------------------------------------

namespace {

// The most levels a key path may have, root key included, as on the system the store
// comes from.
constexpr std::size_t kMaxKeyLevels = 512;

std::string_view trim(std::string_view s)
{
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front())))
        s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
        s.remove_suffix(1);
    return s;
}

bool startsWithNoCase(std::string_view s, std::string_view prefix)
{
    return s.size() >= prefix.size() && foldCase(s.substr(0, prefix.size())) == foldCase(prefix);
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A quoted text starting at s[pos] == '"'; pos is left after the closing quote.
// \\ and \" are escapes; a backslash before any other character is kept as written.
bool readQuoted(std::string_view s, std::size_t& pos, std::string& out)
{
    out.clear();
    if (pos >= s.size() || s[pos] != '"')
        return false;
    for (++pos; pos < s.size(); ++pos) {
        const char c = s[pos];
        if (c == '"') {
            ++pos;
            return true;
        }
        if (c == '\\' && pos + 1 < s.size() && (s[pos + 1] == '\\' || s[pos + 1] == '"')) {
            out += s[++pos];
            continue;
        }
        out += c;
    }
    return false;
}

bool readHexBytes(std::string_view list, std::vector<std::uint8_t>& out)
{
    out.clear();
    list = trim(list);
    if (list.empty())
        return true;
    std::size_t start = 0;
    while (start <= list.size()) {
        const std::size_t end = std::min(list.find(',', start), list.size());
        const std::string_view item = trim(list.substr(start, end - start));
        if (item.empty() || item.size() > 2)
            return false;
        int value = 0;
        for (char c : item) {
            const int d = hexDigit(c);
            if (d < 0)
                return false;
            value = value * 16 + d;
        }
        out.push_back(static_cast<std::uint8_t>(value));
        start = end + 1;
    }
    return true;
}

// The text of bytes from from up to the next zero byte or the end; next is left after it.
std::string textUpToNul(const std::vector<std::uint8_t>& bytes, std::size_t from, std::size_t& next)
{
    std::string s;
    std::size_t i = from;
    while (i < bytes.size() && bytes[i] != 0)
        s += static_cast<char>(bytes[i++]);
    next = i + 1;
    return s;
}

// "text": the quoted text and nothing after it.
std::string readStringData(std::string_view data, Value& value)
{
    std::size_t pos = 0;
    if (!readQuoted(data, pos, value.text) || !trim(data.substr(pos)).empty())
        return "unterminated or trailing text after a string value";
    value.type = ValueType::String;
    return {};
}

// The digits after "dword:".
std::string readDwordData(std::string_view digits, Value& value)
{
    if (digits.empty() || digits.size() > 8)
        return "a dword value takes 1 to 8 hexadecimal digits";
    std::uint32_t v = 0;
    for (char c : digits) {
        const int d = hexDigit(c);
        if (d < 0)
            return "a dword value takes 1 to 8 hexadecimal digits";
        v = v * 16 + static_cast<std::uint32_t>(d);
    }
    value.type = ValueType::Dword;
    value.dword = v;
    return {};
}

// The optional "(n)" after "hex": kind is the value type it names, 3 (binary) without one.
// rest is left at what follows it.
std::string readHexKind(std::string_view& rest, int& kind)
{
    kind = 3; // plain hex: is binary
    if (rest.empty() || rest.front() != '(')
        return {};
    const std::size_t close = rest.find(')');
    if (close == std::string_view::npos || close == 1 || close > 9)
        return "malformed hex(type) value";
    kind = 0;
    for (char c : rest.substr(1, close - 1)) {
        const int d = hexDigit(c);
        if (d < 0)
            return "malformed hex(type) value";
        kind = kind * 16 + d;
    }
    rest = rest.substr(close + 1);
    return {};
}

// The bytes of a hex(kind): list as the value type they hold.
std::string decodeHexBytes(int kind, std::vector<std::uint8_t> bytes, Value& value)
{
    std::size_t next = 0;
    switch (kind) {
    case 1:
        value.type = ValueType::String;
        value.text = textUpToNul(bytes, 0, next);
        break;
    case 2:
        value.type = ValueType::ExpandString;
        value.text = textUpToNul(bytes, 0, next);
        break;
    case 4:
        if (bytes.size() != 4)
            return "hex(4) value must hold 4 bytes";
        value.type = ValueType::Dword;
        value.dword = static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
                      (static_cast<std::uint32_t>(bytes[2]) << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
        break;
    case 7: {
        value.type = ValueType::MultiString;
        std::size_t at = 0;
        while (at < bytes.size() && bytes[at] != 0) {
            value.strings.push_back(textUpToNul(bytes, at, next));
            at = next;
        }
        break;
    }
    default:
        // Other types are kept as their bytes.
        value.type = ValueType::Binary;
        value.bytes = std::move(bytes);
        break;
    }
    return {};
}

// What follows "hex": the optional (type), ':' and the byte list.
std::string readHexData(std::string_view rest, Value& value)
{
    int kind = 3;
    if (std::string why = readHexKind(rest, kind); !why.empty())
        return why;
    if (rest.empty() || rest.front() != ':')
        return "hex value without ':'";
    std::vector<std::uint8_t> bytes;
    if (!readHexBytes(rest.substr(1), bytes))
        return "hex value with a byte that is not two hexadecimal digits";
    return decodeHexBytes(kind, std::move(bytes), value);
}

// Reads the data part of a value line ("text", dword:, hex:, hex(n):) into value.
std::string readData(std::string_view data, Value& value)
{
    data = trim(data);
    if (!data.empty() && data.front() == '"')
        return readStringData(data, value);
    if (startsWithNoCase(data, "dword:"))
        return readDwordData(trim(data.substr(6)), value);
    if (!startsWithNoCase(data, "hex"))
        return "value data is neither a string, dword: nor hex:";
    return readHexData(data.substr(3), value);
}

std::string quote(std::string_view s)
{
    std::string out = "\"";
    for (char c : s) {
        if (c == '\\' || c == '"')
            out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

bool needsHexText(std::string_view s)
{
    for (char c : s) {
        if (c == '\n' || c == '\r' || c == '\0')
            return true;
    }
    return false;
}

// "hex(7):41,00,00" with lines continued by ",\" at about 76 characters, as REGEDIT writes.
std::string hexData(const char* prefix, const std::vector<std::uint8_t>& bytes, std::size_t lineStart)
{
    std::string out = prefix;
    std::size_t column = lineStart + out.size();
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        char item[4];
        std::snprintf(item, sizeof item, "%02x", bytes[i]);
        out += item;
        column += 2;
        if (i + 1 < bytes.size()) {
            out += ',';
            ++column;
            if (column > 74) {
                out += "\\\n  ";
                column = 2;
            }
        }
    }
    return out;
}

std::vector<std::uint8_t> bytesOf(std::string_view s, bool terminate)
{
    std::vector<std::uint8_t> b(s.begin(), s.end());
    if (terminate)
        b.push_back(0);
    return b;
}

void writeKey(const Tree::Node& node, const std::string& path, std::string& out)
{
    out += "[" + path + "]\n";
    for (const Value& v : node.values) {
        const std::string name = v.name.empty() ? "@" : quote(v.name);
        std::string line = name + "=";
        switch (v.type) {
        case ValueType::String:
            line += needsHexText(v.text) ? hexData("hex(1):", bytesOf(v.text, true), line.size()) : quote(v.text);
            break;
        case ValueType::ExpandString:
            line += hexData("hex(2):", bytesOf(v.text, true), line.size());
            break;
        case ValueType::Dword: {
            char digits[16];
            std::snprintf(digits, sizeof digits, "dword:%08x", static_cast<unsigned>(v.dword));
            line += digits;
            break;
        }
        case ValueType::MultiString: {
            std::vector<std::uint8_t> b;
            for (const std::string& s : v.strings) {
                b.insert(b.end(), s.begin(), s.end());
                b.push_back(0);
            }
            b.push_back(0);
            line += hexData("hex(7):", b, line.size());
            break;
        }
        case ValueType::Binary:
            line += hexData("hex:", v.bytes, line.size());
            break;
        }
        out += line + "\n";
    }
    out += "\n";
    for (const auto& [folded, child] : node.children)
        writeKey(*child, path + "\\" + child->name, out);
}

// A problem as parse reports it: with the number of the line it was found on.
std::string atLine(std::size_t line, std::string_view what)
{
    return "line " + std::to_string(line) + ": " + std::string(what);
}

// The store is text: a zero byte marks a damaged or foreign file, and a string value
// holding one would not be written back as it was read.
std::string zeroByteProblem(std::string_view text)
{
    const std::size_t zero = text.find('\0');
    if (zero == std::string_view::npos)
        return {};
    const auto line = 1 + std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(zero), '\n');
    return atLine(static_cast<std::size_t>(line), "a zero byte in the text");
}

// The store's lines, trimmed, one logical line at a time: a hex list goes on on the next
// line after a trailing backslash.
class LineReader {
public:
    explicit LineReader(std::string_view text) : text_(text) {}

    // False at the end of the text; first is the number of the line that line begins on.
    bool next(std::string& line, std::size_t& first)
    {
        if (pos_ >= text_.size())
            return false;
        line = physicalLine();
        first = lineNumber_;
        while (!line.empty() && line.back() == '\\' && line.find('=') != std::string::npos &&
               line.find("hex", line.find('=')) != std::string::npos && pos_ < text_.size()) {
            line.pop_back();
            line += physicalLine();
        }
        return true;
    }

private:
    std::string_view physicalLine()
    {
        std::size_t end = text_.find('\n', pos_);
        if (end == std::string_view::npos)
            end = text_.size();
        const std::string_view line = trim(text_.substr(pos_, end - pos_));
        pos_ = end + 1;
        ++lineNumber_;
        return line;
    }

    std::string_view text_;
    std::size_t pos_ = 0;
    std::size_t lineNumber_ = 0;
};

} // namespace

bool Tree::isHidden(std::string_view path) const
{
    const std::vector<std::string> parts = splitPath(path);
    for (const std::string& branch : hidden_) {
        const std::vector<std::string> hiddenParts = splitPath(branch);
        if (hiddenParts.size() <= parts.size() &&
            std::equal(hiddenParts.begin(), hiddenParts.end(), parts.begin(),
                       [](const std::string& a, const std::string& b) { return foldCase(a) == foldCase(b); }))
            return true;
    }
    return false;
}

// A removal line ("[-KEY]") hides the branch from the live view and removes it from what
// was read so far, as an import of the file would.
void Tree::removeBranch(std::string_view path)
{
    const std::vector<std::string> parts = splitPath(path);
    if (parts.empty())
        return;
    if (!isHidden(path))
        hidden_.emplace_back(path);
    Node* parent = root_.get();
    for (std::size_t i = 0; parent != nullptr && i + 1 < parts.size(); ++i) {
        const auto it = parent->children.find(foldCase(parts[i]));
        parent = it == parent->children.end() ? nullptr : it->second.get();
    }
    if (parent != nullptr)
        parent->children.erase(foldCase(parts.back()));
}

// "[KEY]" makes KEY the key that the value lines after it go to; "[-KEY]" removes KEY.
std::string Tree::parseKeyLine(std::string_view line, Node*& current)
{
    if (line.back() != ']' || line.size() < 3)
        return "key line without a closing ]";
    std::string_view path = line.substr(1, line.size() - 2);
    if (!path.empty() && path.front() == '-') {
        path.remove_prefix(1);
        removeBranch(path);
        current = nullptr;
        return {};
    }
    const std::size_t levels = splitPath(path).size();
    if (levels == 0)
        return "empty key name";
    // Deeper keys than the system allows would make a tree that takes as many nested
    // calls to write back or to free: a damaged store must not crash discovery.
    if (levels > kMaxKeyLevels)
        return "key path deeper than " + std::to_string(kMaxKeyLevels) + " levels";
    current = ensure(path);
    return {};
}

// "NAME"=DATA or @=DATA sets a value of the current key; =- removes it.
std::string Tree::parseValueLine(std::string_view line, Node* current)
{
    Value value;
    std::size_t at = 0;
    if (line.front() == '@')
        at = 1;
    else if (!readQuoted(line, at, value.name))
        return "neither a key, a value nor a comment";
    const std::string_view rest = trim(line.substr(at));
    if (rest.empty() || rest.front() != '=')
        return "value name without '='";
    if (current == nullptr)
        return "value outside a key";
    const std::string_view data = trim(rest.substr(1));
    if (data == "-") {
        removeValue(*current, value.name);
        return {};
    }
    if (std::string why = readData(data, value); !why.empty())
        return why;
    setValue(*current, std::move(value));
    return {};
}

std::string Tree::parse(std::string_view text)
{
    root_ = std::make_unique<Node>();
    hidden_.clear();
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);

    std::string problem = zeroByteProblem(text);
    LineReader lines(text);
    std::string line;
    std::size_t firstLine = 0;
    bool headerSeen = false;
    Node* current = nullptr;
    while (problem.empty() && lines.next(line, firstLine)) {
        if (line.empty() || line.front() == ';')
            continue;
        std::string why;
        if (!headerSeen) {
            if (line == "REGEDIT4")
                headerSeen = true;
            else
                why = "the file does not begin with REGEDIT4";
        } else if (line.front() == '[') {
            why = parseKeyLine(line, current);
        } else {
            why = parseValueLine(line, current);
        }
        if (!why.empty())
            problem = atLine(firstLine, why);
    }
    if (problem.empty() && !headerSeen && !trim(text).empty())
        problem = "line 1: the file does not begin with REGEDIT4";
    if (!problem.empty()) {
        root_ = std::make_unique<Node>();
        hidden_.clear();
    }
    return problem;
}

std::string Tree::serialize() const
{
    std::string out = "REGEDIT4\n\n";
    // Removal lines first: read back, they remove nothing that follows them.
    for (const std::string& branch : hidden_)
        out += "[-" + branch + "]\n\n";
    for (const auto& [folded, child] : root_->children)
        writeKey(*child, child->name, out);
    return out;
}

} // namespace platform::reg
