// The in-memory form of a registry: a tree of keys with named, typed values, and its
// REGEDIT4 text form. Used for the store file (system.reg) and for the live view that is
// built from the machine's devices.
//
// Key and value names compare without regard to case, as the system the tool was
// designed on has it; their spelling is kept as first written.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace platform::reg {

enum class ValueType : std::uint8_t { String, ExpandString, Binary, Dword, MultiString };

struct Value {
    std::string name; // empty for the key's default value
    ValueType type = ValueType::String;
    std::string text;                 // String, ExpandString
    std::uint32_t dword = 0;          // Dword
    std::vector<std::string> strings; // MultiString
    std::vector<std::uint8_t> bytes;  // Binary
};

// Lower-case form used to compare names.
std::string foldCase(std::string_view name);

class Tree {
public:
    struct Node {
        std::string name;
        std::vector<Value> values;                     // in the order they were first set
        // Position in values by folded name, kept by setValue and removeValue, so a key of
        // many thousand values is read and looked up in linear time.
        std::unordered_map<std::string, std::size_t> valueIndex;
        std::map<std::string, std::unique_ptr<Node>> children; // by folded name
    };

    Tree();

    // The key at a backslash-separated path below the root ("HKEY_LOCAL_MACHINE\SYSTEM\..."),
    // nullptr when absent. Empty path components are ignored.
    const Node* find(std::string_view path) const;
    Node* find(std::string_view path);
    // The key at path, created with its missing parents.
    Node* ensure(std::string_view path);
    // Removes the key at path when it has no subkeys. False when absent or not empty.
    bool removeKey(std::string_view path);

    static const Value* findValue(const Node& key, std::string_view name);
    // Sets (replaces or appends) a value of key.
    static void setValue(Node& key, Value value);
    static bool removeValue(Node& key, std::string_view name);

    // REGEDIT4 text. parse returns an empty text on success, else the first problem with
    // its line number; on failure the tree is left empty.
    std::string parse(std::string_view text);
    std::string serialize() const;

    const Node& root() const { return *root_; }

    // Branches that a removal line ("[-KEY]") named: in the store file they hide that key
    // and everything under it from the live view. Kept as written, compared folded.
    const std::vector<std::string>& hiddenBranches() const { return hidden_; }
    // True when path is a hidden branch or lies under one.
    bool isHidden(std::string_view path) const;

private:
    // The steps of parse, one line each; they return the problem without its line number,
    // empty when the line was taken. current is the key that value lines go to.
    std::string parseKeyLine(std::string_view line, Node*& current);
    void removeBranch(std::string_view path);
    std::string parseValueLine(std::string_view line, Node* current);

    std::unique_ptr<Node> root_;
    std::vector<std::string> hidden_;
};

// Splits a path at backslashes, dropping empty parts.
std::vector<std::string> splitPath(std::string_view path);

} // namespace platform::reg
