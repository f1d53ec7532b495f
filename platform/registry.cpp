// The merged registry view and the store file's reading and writing.
#include "platform/registry.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <sys/file.h>
#include <unistd.h>

#include "platform/fileio.h"
#include "platform/inputfile.h"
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
    std::string why;
    // The store is the tool's own file: never reached through a link.
    if (!readInputFile(storePath(), kMaxRegistryStoreSize, text, &why, FinalLink::Refuse)) {
        if (errno == ENOENT)
            return true;
        lastProblem = storePath() + ": " + why;
    } else {
        why = tree.parse(text);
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

// What identifies one version of the store file: a rewrite renames a new file over it, and
// an edit in place changes its size or times.
struct StoreVersion {
    bool present = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t modified = 0;
    std::int64_t changed = 0;
    bool operator==(const StoreVersion&) const = default;
};

StoreVersion currentVersion()
{
    struct stat st {};
    if (::lstat(storePath().c_str(), &st) != 0)
        return {};
    return {true, st.st_dev, st.st_ino, st.st_size,
            static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
            static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec};
}

// The store as last read, parsed once and read again only when the file changed: a port
// discovery opens many keys in a row, and each must not parse the whole file anew.
std::shared_ptr<const Tree> cachedStore()
{
    static std::mutex guard;
    static std::shared_ptr<const Tree> tree;
    static StoreVersion loaded;
    static std::string loadedPath;
    const std::lock_guard lock(guard);
    const StoreVersion version = currentVersion();
    if (!tree || loaded != version || loadedPath != storePath()) {
        auto fresh = std::make_shared<Tree>();
        loadStore(*fresh);
        tree = std::move(fresh);
        loaded = version;
        loadedPath = storePath();
    }
    return tree;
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
    return Tree::findValue(*node_, name);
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
    const std::shared_ptr<const Tree> storeTree = cachedStore();
    const Tree& store = *storeTree;
    auto liveTree = std::make_shared<Tree>();
    Tree& live = *liveTree;
    addLiveKeys(live, gatherLiveSources());

    const Tree::Node* held = store.find(full);
    const Tree::Node* seen = store.isHidden(full) ? nullptr : live.find(full);
    if (held == nullptr && seen == nullptr)
        return std::nullopt;

    Key key;
    key.path_ = std::string(path);
    if (held != nullptr) {
        key.tree_ = storeTree;
        key.node_ = held;
    } else {
        key.tree_ = liveTree;
        key.node_ = seen;
    }
    std::map<std::string, std::string> names; // folded, as written; the store's spelling first
    for (const Tree::Node* node : {held, seen}) {
        if (node == nullptr)
            continue;
        for (const auto& entry : node->children) {
            const std::unique_ptr<Tree::Node>& child = entry.second;
            if (node == seen && store.isHidden(full + "\\" + child->name))
                continue;
            names.try_emplace(entry.first, child->name);
        }
    }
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
