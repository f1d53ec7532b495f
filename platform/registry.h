// The registry as the engine and the event source registration see it.
//
// Keys live in a store file, $QLXKV_PREFIX/system.reg (REGEDIT4 text), on top of a live
// view built from the machine (registrylive.h: the serial port map and the USB-serial
// driver's keys). A key that the store holds wins over the live view: its values are the
// store's, so a test or a technician can lay out any registry. Subkeys of a key are those
// of the store and of the live view together. A removal line in the store file,
// "[-HKEY_LOCAL_MACHINE\HARDWARE\DEVICEMAP\SERIALCOMM]", hides that live key and all
// under it, as if the machine had none.
//
// Paths are below HKEY_LOCAL_MACHINE, backslash-separated ("SYSTEM\CurrentControlSet\...");
// names compare without regard to case. Writes go to the store only; each one rewrites
// the store file atomically under a lock, so two programs registering at once do not
// lose each other's keys.
//
// A store file that cannot be read as REGEDIT4 is reported once per reading on standard
// error, with the line at fault, and read as empty; writes are then refused so that the
// file stays as the technician left it to be mended.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registrytree.h"

namespace platform::reg {

// An opened key: a snapshot of its values and subkey names at the time it was opened.
class Key {
public:
    const std::string& path() const { return path_; }
    // Subkey names in alphabetical order (case ignored).
    const std::vector<std::string>& subkeyNames() const { return subkeys_; }
    // Values in the order they were set.
    const std::vector<Value>& values() const { return node_->values; }
    const Value* value(std::string_view name) const;
    // A text value; a multi-string gives its first string, as a reader of plain text
    // would see it. Empty optional when absent or of another type.
    std::optional<std::string> text(std::string_view name) const;
    std::optional<std::uint32_t> dword(std::string_view name) const;

private:
    friend std::optional<Key> openKey(std::string_view path);
    std::string path_;
    std::vector<std::string> subkeys_;
    // The values are the key's own in the tree they came from; the key keeps that tree
    // alive rather than copying a key of many thousand values at every open.
    std::shared_ptr<const Tree> tree_;
    const Tree::Node* node_ = nullptr;
};

// Opens a key of the merged view; empty when neither the store nor the live view has it.
std::optional<Key> openKey(std::string_view path);

// Store writes. Each returns false when the store cannot be read or written.
// createKey also creates the missing parents; it succeeds when the key already exists.
bool createKey(std::string_view path);
// Set a value, creating the key when needed.
bool setString(std::string_view path, std::string_view name, std::string_view text);
bool setDword(std::string_view path, std::string_view name, std::uint32_t value);
bool setMultiString(std::string_view path, std::string_view name, const std::vector<std::string>& strings);
bool setBinary(std::string_view path, std::string_view name, const std::vector<std::uint8_t>& bytes);
// Deletes a key of the store that has no subkeys; false when it is absent or has some.
bool deleteKey(std::string_view path);
// Deletes a value of a store key; false when absent.
bool deleteValue(std::string_view path, std::string_view name);

// $QLXKV_PREFIX/system.reg
std::string storePath();
// Why the store file was read as empty the last time it was read; empty when it was fine
// or absent.
std::string storeProblem();

} // namespace platform::reg
