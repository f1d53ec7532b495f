// The merged registry view and the store file's reading and writing.
#include "platform/registry.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "platform/fileio.h"
#include "platform/prefix.h"
#include "platform/registrylive.h"

namespace platform::reg {

namespace {

constexpr char kMachine[] = "HKEY_LOCAL_MACHINE\\";

std::string lastProblem;
std::string lastReported;

std::string machinePath(std::string_view path)
{
    return kMachine + std::string(path);
}

// Reads the store. False when the file exists but cannot be read or parsed; the tree is
// then empty and the problem is reported.
bool loadStore(Tree& tree)
{
    lastProblem.clear();
    std::string text;
    if (!readWholeFile(storePath(), text)) {
        if (errno == ENOENT)
            return true;
        lastProblem = storePath() + ": " + std::strerror(errno);
    } else {
        const std::string why = tree.parse(text);
        if (why.empty())
            return true;
        lastProblem = storePath() + ": " + why;
    }
    // One report per distinct problem: a discovery opens many keys in a row.
    if (lastProblem != lastReported) {
        std::fprintf(stderr, "Registry store %s; it is read as empty and left unchanged.\n", lastProblem.c_str());
        lastReported = lastProblem;
    }
    return false;
}

// Holds an exclusive lock on the store for one read-modify-write.
class StoreLock {
public:
    StoreLock()
    {
        makeDirs(prefixDir());
        fd_ = ::open((storePath() + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd_ >= 0) {
            while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
            }
        }
    }
    ~StoreLock()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    StoreLock(const StoreLock&) = delete;
    StoreLock& operator=(const StoreLock&) = delete;
    bool held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// Loads the store, applies change and writes the store back when change returns true.
template <class Change>
bool modifyStore(Change change)
{
    StoreLock lock;
    if (!lock.held())
        return false;
    Tree tree;
    if (!loadStore(tree))
        return false;
    if (!change(tree))
        return false;
    const std::string text = tree.serialize();
    return replaceFile(storePath(), text.data(), text.size());
}

bool setValue(std::string_view path, Value value)
{
    if (splitPath(path).empty())
        return false;
    return modifyStore([&](Tree& tree) {
        Tree::setValue(*tree.ensure(machinePath(path)), std::move(value));
        return true;
    });
}

} // namespace

const Value* Key::value(std::string_view name) const
{
    const std::string folded = foldCase(name);
    for (const Value& v : values_) {
        if (foldCase(v.name) == folded)
            return &v;
    }
    return nullptr;
}

std::optional<std::string> Key::text(std::string_view name) const
{
    const Value* v = value(name);
    if (v == nullptr)
        return std::nullopt;
    if (v->type == ValueType::String || v->type == ValueType::ExpandString)
        return v->text;
    if (v->type == ValueType::MultiString)
        return v->strings.empty() ? std::string() : v->strings.front();
    return std::nullopt;
}

std::optional<std::uint32_t> Key::dword(std::string_view name) const
{
    const Value* v = value(name);
    if (v == nullptr || v->type != ValueType::Dword)
        return std::nullopt;
    return v->dword;
}

std::optional<Key> openKey(std::string_view path)
{
    const std::string full = machinePath(path);
    Tree store;
    loadStore(store);
    Tree live;
    addLiveKeys(live, gatherLiveSources());

    const Tree::Node* held = store.find(full);
    const Tree::Node* seen = store.isHidden(full) ? nullptr : live.find(full);
    if (held == nullptr && seen == nullptr)
        return std::nullopt;

    Key key;
    key.path_ = std::string(path);
    key.values_ = held != nullptr ? held->values : seen->values;
    std::vector<std::pair<std::string, std::string>> names; // folded, as written
    for (const Tree::Node* node : {held, seen}) {
        if (node == nullptr)
            continue;
        // Named members rather than a structured binding: clang before 16 cannot capture one.
        for (const auto& entry : node->children) {
            const std::string& folded = entry.first;
            const std::unique_ptr<Tree::Node>& child = entry.second;
            if (node == seen && store.isHidden(full + "\\" + child->name))
                continue;
            if (std::none_of(names.begin(), names.end(), [&](const auto& n) { return n.first == folded; }))
                names.emplace_back(folded, child->name);
        }
    }
    std::sort(names.begin(), names.end());
    for (auto& n : names)
        key.subkeys_.push_back(std::move(n.second));
    return key;
}

bool createKey(std::string_view path)
{
    if (splitPath(path).empty())
        return false;
    return modifyStore([&](Tree& tree) {
        tree.ensure(machinePath(path));
        return true;
    });
}

bool setString(std::string_view path, std::string_view name, std::string_view text)
{
    Value v;
    v.name = std::string(name);
    v.type = ValueType::String;
    v.text = std::string(text);
    return setValue(path, std::move(v));
}

bool setDword(std::string_view path, std::string_view name, std::uint32_t value)
{
    Value v;
    v.name = std::string(name);
    v.type = ValueType::Dword;
    v.dword = value;
    return setValue(path, std::move(v));
}

bool setMultiString(std::string_view path, std::string_view name, const std::vector<std::string>& strings)
{
    Value v;
    v.name = std::string(name);
    v.type = ValueType::MultiString;
    v.strings = strings;
    return setValue(path, std::move(v));
}

bool setBinary(std::string_view path, std::string_view name, const std::vector<std::uint8_t>& bytes)
{
    Value v;
    v.name = std::string(name);
    v.type = ValueType::Binary;
    v.bytes = bytes;
    return setValue(path, std::move(v));
}

bool deleteKey(std::string_view path)
{
    if (splitPath(path).empty())
        return false;
    return modifyStore([&](Tree& tree) { return tree.removeKey(machinePath(path)); });
}

bool deleteValue(std::string_view path, std::string_view name)
{
    return modifyStore([&](Tree& tree) {
        Tree::Node* key = tree.find(machinePath(path));
        return key != nullptr && Tree::removeValue(*key, name);
    });
}

std::string storePath()
{
    return prefixPath("system.reg");
}

std::string storeProblem()
{
    return lastProblem;
}

} // namespace platform::reg
