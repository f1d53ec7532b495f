// Private-profile functions on a line model of the file that keeps every byte it does
// not change; see privateprofile.h for the grammar and the rules.
#include "platform/privateprofile.h"

#include "platform/inputfile.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <unordered_set>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

std::string trimmed(const std::string& text)
{
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && isBlank(text[begin]))
        ++begin;
    while (end > begin && isBlank(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

char lowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool sameName(const std::string& a, const std::string& b)
{
    return a.size() == b.size()
        && std::equal(a.begin(), a.end(), b.begin(),
                      [](char x, char y) { return lowerAscii(x) == lowerAscii(y); });
}

// One line of the file: its text without the line ending, and the ending it had ("\n",
// "\r\n" or none for a last line without one). A '\r' not followed by '\n' stays text.
struct Line {
    std::string text;
    std::string eol;
};

enum class LineKind { Other, Section, Key };

struct Classified {
    LineKind kind = LineKind::Other;
    std::string name;          // section or key name, trimmed
    std::size_t valueBegin = 0; // key lines: where the value text starts (after '=' and blanks)
    bool hasEquals = false;
};

Classified classify(const std::string& text)
{
    Classified c;
    std::size_t first = 0;
    while (first < text.size() && isBlank(text[first]))
        ++first;
    if (first == text.size() || text[first] == ';' || text.compare(first, 2, "//") == 0)
        return c;
    if (text[first] == '[') {
        const auto close = text.find(']', first + 1);
        c.kind = LineKind::Section;
        c.name = trimmed(text.substr(first + 1, close == std::string::npos ? std::string::npos
                                                                           : close - first - 1));
        return c;
    }
    c.kind = LineKind::Key;
    const auto eq = text.find('=', first);
    if (eq == std::string::npos) {
        c.name = trimmed(text.substr(first));
        c.valueBegin = text.size();
        return c;
    }
    c.hasEquals = true;
    c.name = trimmed(text.substr(first, eq - first));
    std::size_t v = eq + 1;
    while (v < text.size() && (text[v] == ' ' || text[v] == '\t'))
        ++v;
    c.valueBegin = v;
    return c;
}

std::string valueOf(const std::string& text, const Classified& c)
{
    std::string value = trimmed(text.substr(std::min(c.valueBegin, text.size())));
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'')
        && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return value;
}

class ProfileDocument {
public:
    // Reads the file; false when it exists and cannot be read. A missing file is an
    // empty document.
    bool load(const std::string& fileName, bool* existed = nullptr)
    {
        lines_.clear();
        // The INI the front end edits: a named pipe or a device there is not waited on or
        // read without end, and a file far beyond any real INI is refused.
        std::string content;
        if (!readInputFile(fileName, kMaxIniFileSize, content)) {
            const bool absent = errno == ENOENT;
            if (existed != nullptr)
                *existed = !absent;
            return absent;
        }
        if (existed != nullptr)
            *existed = true;
        std::size_t pos = 0;
        while (pos < content.size()) {
            const auto nl = content.find('\n', pos);
            Line line;
            if (nl == std::string::npos) {
                line.text = content.substr(pos);
                pos = content.size();
            } else {
                line.text = content.substr(pos, nl - pos);
                line.eol = "\n";
                if (!line.text.empty() && line.text.back() == '\r') {
                    line.text.pop_back();
                    line.eol = "\r\n";
                }
                pos = nl + 1;
            }
            lines_.push_back(std::move(line));
        }
        return true;
    }

    std::string serialize() const
    {
        std::string out;
        for (const Line& l : lines_)
            out += l.text + l.eol;
        return out;
    }

    std::vector<std::string> sectionNames() const
    {
        std::vector<std::string> names;
        // Folded names seen so far: a file of many sections is listed in time that grows
        // with its size, not with its square.
        std::unordered_set<std::string> seen;
        for (const Line& l : lines_) {
            const Classified c = classify(l.text);
            if (c.kind != LineKind::Section)
                continue;
            std::string folded = c.name;
            std::transform(folded.begin(), folded.end(), folded.begin(), lowerAscii);
            if (seen.insert(std::move(folded)).second)
                names.push_back(c.name);
        }
        return names;
    }

    // Indices of the key lines of every occurrence of section, in file order.
    std::vector<std::size_t> keyLines(const std::string& section) const
    {
        std::vector<std::size_t> keys;
        bool inside = false;
        for (std::size_t i = 0; i < lines_.size(); ++i) {
            const Classified c = classify(lines_[i].text);
            if (c.kind == LineKind::Section)
                inside = sameName(c.name, section);
            else if (inside && c.kind == LineKind::Key)
                keys.push_back(i);
        }
        return keys;
    }

    std::optional<std::size_t> findKey(const std::string& section, const std::string& key) const
    {
        for (std::size_t i : keyLines(section)) {
            if (sameName(classify(lines_[i].text).name, key))
                return i;
        }
        return std::nullopt;
    }

    std::optional<std::string> value(const std::string& section, const std::string& key) const
    {
        const auto i = findKey(section, key);
        if (!i)
            return std::nullopt;
        return valueOf(lines_[*i].text, classify(lines_[*i].text));
    }

    std::vector<std::string> sectionEntries(const std::string& section) const
    {
        std::vector<std::string> entries;
        for (std::size_t i : keyLines(section)) {
            const Classified c = classify(lines_[i].text);
            if (c.hasEquals)
                entries.push_back(c.name + "=" + trimmed(lines_[i].text.substr(c.valueBegin)));
            else
                entries.push_back(c.name);
        }
        return entries;
    }

    void setValue(const std::string& section, const std::string& key, const std::string& value)
    {
        if (const auto i = findKey(section, key)) {
            Line& line = lines_[*i];
            const Classified c = classify(line.text);
            if (c.hasEquals)
                line.text = line.text.substr(0, c.valueBegin) + value;
            else
                line.text = trimmedRight(line.text) + "=" + value;
            return;
        }
        const std::string newLine = key + "=" + value;
        const auto header = firstHeader(section);
        if (!header) {
            append("[" + section + "]");
            append(newLine);
            return;
        }
        // After the last key line of the section's first occurrence, or right after its
        // header when it has none: comments and blank lines that lead into the next
        // section stay with it.
        std::size_t after = *header;
        for (std::size_t i = *header + 1; i < lines_.size(); ++i) {
            const Classified c = classify(lines_[i].text);
            if (c.kind == LineKind::Section)
                break;
            if (c.kind == LineKind::Key)
                after = i;
        }
        insertAfter(after, newLine);
    }

    void removeKey(const std::string& section, const std::string& key)
    {
        if (const auto i = findKey(section, key))
            removeLines(*i, *i + 1);
    }

    void removeSection(const std::string& section)
    {
        for (std::size_t i = 0; i < lines_.size();) {
            const Classified c = classify(lines_[i].text);
            if (c.kind == LineKind::Section && sameName(c.name, section)) {
                std::size_t end = i + 1;
                while (end < lines_.size() && classify(lines_[end].text).kind != LineKind::Section)
                    ++end;
                removeLines(i, end);
            } else {
                ++i;
            }
        }
    }

private:
    static std::string trimmedRight(const std::string& text)
    {
        std::size_t end = text.size();
        while (end > 0 && isBlank(text[end - 1]))
            --end;
        return text.substr(0, end);
    }

    std::optional<std::size_t> firstHeader(const std::string& section) const
    {
        for (std::size_t i = 0; i < lines_.size(); ++i) {
            const Classified c = classify(lines_[i].text);
            if (c.kind == LineKind::Section && sameName(c.name, section))
                return i;
        }
        return std::nullopt;
    }

    std::string fileEol() const
    {
        for (const Line& l : lines_) {
            if (!l.eol.empty())
                return l.eol;
        }
        return "\n";
    }

    void append(const std::string& text)
    {
        if (lines_.empty()) {
            lines_.push_back({text, fileEol()});
            return;
        }
        insertAfter(lines_.size() - 1, text);
    }

    void insertAfter(std::size_t index, const std::string& text)
    {
        const std::string eol = fileEol();
        if (lines_[index].eol.empty())
            lines_[index].eol = eol;
        lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(index) + 1, Line{text, eol});
    }

    void removeLines(std::size_t begin, std::size_t end)
    {
        // A removed last line that had no ending leaves the new last line without one too,
        // so the file keeps its shape.
        const bool lastWithoutEol = end == lines_.size() && lines_.back().eol.empty();
        lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(begin),
                     lines_.begin() + static_cast<std::ptrdiff_t>(end));
        if (lastWithoutEol && !lines_.empty())
            lines_.back().eol.clear();
    }

    std::vector<Line> lines_;
};

bool hasLineBreak(const std::string& text)
{
    return text.find_first_of("\r\n") != std::string::npos;
}

// Blanks around a section name are not part of it when the file is read, so a write of
// " A" would add a section that no read of " A" finds: refused, as for keys.
bool acceptableSection(const std::string& section)
{
    return !section.empty() && trimmed(section) == section && !hasLineBreak(section)
        && section.find(']') == std::string::npos;
}

bool acceptableKey(const std::string& key)
{
    const std::string name = trimmed(key);
    return !name.empty() && name == key && !hasLineBreak(key) && key.find('=') == std::string::npos
        && key.front() != '[' && key.front() != ';';
}

// Writes content to a new file beside target and renames it over target. The new file
// takes the old one's permission bits (for a new file: what the umask allows).
bool replaceFile(const std::string& fileName, const std::string& content)
{
    // Write beside the real file when the name is a symbolic link, so the link survives.
    std::string target = fileName;
    if (char* real = ::realpath(fileName.c_str(), nullptr)) {
        target = real;
        std::free(real);
    }
    const auto slash = target.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : target.substr(0, slash));
    std::string tmpl = (slash == std::string::npos ? std::string() : target.substr(0, slash + 1))
        + "." + target.substr(slash == std::string::npos ? 0 : slash + 1) + ".XXXXXX";
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    const int fd = ::mkstemp(name.data());
    if (fd < 0)
        return false;
    mode_t mode = 0;
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0) {
        mode = st.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    bool ok = ::fchmod(fd, mode) == 0;
    std::size_t done = 0;
    while (ok && done < content.size()) {
        const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            ok = false;
        else
            done += static_cast<std::size_t>(n);
    }
    ok = ok && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    ok = ok && ::rename(name.data(), target.c_str()) == 0;
    if (!ok) {
        ::unlink(name.data());
        return false;
    }
    if (const int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

// Copies a list of texts as zero-terminated strings followed by one more zero, cutting it
// at size - 2 characters when it does not fit.
std::uint32_t copyList(const std::vector<std::string>& items, char* buffer, std::uint32_t size)
{
    if (buffer == nullptr || size == 0)
        return 0;
    std::string list;
    for (const std::string& item : items) {
        list += item;
        list += '\0';
    }
    if (list.empty()) {
        buffer[0] = '\0';
        if (size > 1)
            buffer[1] = '\0';
        return 0;
    }
    if (list.size() + 1 <= size) {
        std::memcpy(buffer, list.data(), list.size());
        buffer[list.size()] = '\0';
        return static_cast<std::uint32_t>(list.size());
    }
    if (size < 2) {
        buffer[0] = '\0';
        return 0;
    }
    std::memcpy(buffer, list.data(), size - 2);
    buffer[size - 2] = '\0';
    buffer[size - 1] = '\0';
    return size - 2;
}

std::uint32_t copyText(const std::string& text, char* buffer, std::uint32_t size)
{
    if (buffer == nullptr || size == 0)
        return 0;
    const std::size_t n = std::min<std::size_t>(text.size(), size - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return static_cast<std::uint32_t>(n);
}

} // namespace

std::uint32_t GetPrivateProfileString(const char* section, const char* key,
                                      const char* defaultValue, char* buffer,
                                      std::uint32_t size, const char* fileName)
{
    if (buffer == nullptr || size == 0)
        return 0;
    ProfileDocument doc;
    const bool loaded = fileName != nullptr && doc.load(fileName);
    if (section == nullptr)
        return copyList(loaded ? doc.sectionNames() : std::vector<std::string>{}, buffer, size);
    if (key == nullptr) {
        std::vector<std::string> names;
        if (loaded) {
            for (const std::string& entry : doc.sectionEntries(section))
                names.push_back(entry.substr(0, entry.find('=')));
        }
        return copyList(names, buffer, size);
    }
    if (loaded) {
        if (const auto value = doc.value(section, key))
            return copyText(*value, buffer, size);
    }
    std::string fallback = defaultValue != nullptr ? defaultValue : "";
    while (!fallback.empty() && fallback.back() == ' ')
        fallback.pop_back();
    return copyText(fallback, buffer, size);
}

std::uint32_t GetPrivateProfileSection(const char* section, char* buffer, std::uint32_t size,
                                       const char* fileName)
{
    if (buffer == nullptr || size == 0)
        return 0;
    ProfileDocument doc;
    if (section == nullptr || fileName == nullptr || !doc.load(fileName))
        return copyList({}, buffer, size);
    return copyList(doc.sectionEntries(section), buffer, size);
}

bool WritePrivateProfileStrings(const std::vector<ProfileWrite>& writes, const char* fileName)
{
    if (fileName == nullptr || *fileName == '\0')
        return false;
    for (const ProfileWrite& w : writes) {
        if (!acceptableSection(w.section) || !acceptableKey(w.key) || hasLineBreak(w.value))
            return false;
    }
    ProfileDocument doc;
    bool existed = false;
    if (!doc.load(fileName, &existed))
        return false;
    const std::string before = doc.serialize();
    for (const ProfileWrite& w : writes)
        doc.setValue(w.section, w.key, w.value);
    const std::string after = doc.serialize();
    if (existed && after == before)
        return true;
    return replaceFile(fileName, after);
}

bool WritePrivateProfileString(const char* section, const char* key, const char* value,
                               const char* fileName)
{
    if (section == nullptr || fileName == nullptr || *fileName == '\0' || !acceptableSection(section))
        return false;
    if (key != nullptr && value != nullptr)
        return WritePrivateProfileStrings({{section, key, value}}, fileName);
    if (key != nullptr && !acceptableKey(key))
        return false;
    ProfileDocument doc;
    bool existed = false;
    if (!doc.load(fileName, &existed))
        return false;
    if (!existed)
        return true;
    const std::string before = doc.serialize();
    if (key == nullptr)
        doc.removeSection(section);
    else
        doc.removeKey(section, key);
    const std::string after = doc.serialize();
    return after == before || replaceFile(fileName, after);
}

} // namespace platform
