#pragma once
// The registry: hives of keys with named, typed values, kept in an SQLite store at
// $QUORVEX_HOME/registry.db that several processes share.
//
// Key paths are '\'-separated ("Software\Backup\RoduvuVez\User"); key and value
// names compare without regard to case and keep the case they were created with.
// The empty value name is the key's default value.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace platform::registry {

enum class Hive { current_user, classes_root };

// Value types with the Windows numbers.
enum class ValueType : std::uint32_t { none = 0, sz = 1, binary = 3, dword = 4 };

enum class Status {
    ok,
    not_found,         // key or value does not exist
    more_data,         // the value does not fit the caller's buffer; size says how much
    invalid_argument,  // bad name, path or type
    store_error,       // the store cannot be opened, read or written
};

const char* to_string(Status status);

// Store failures are reported as Status::store_error, never thrown; this text (of the
// calling thread's last store_error) names the file and says what went wrong.
std::string last_store_error();

// The store file could not be opened or is not a database; what() names the file.
// Not thrown by the functions below (they return Status::store_error); kept for callers
// that want to turn a store_error into an exception.
class StoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// $QUORVEX_HOME/registry.db, read at every call: each operation uses the store of the
// QUORVEX_HOME of that moment, and an open Key keeps using the store it was opened in.
std::filesystem::path store_path();

// "HKEY_CURRENT_USER"/"HKCU" and "HKEY_CLASSES_ROOT"/"HKCR" (any case).
bool parse_hive(std::u16string_view name, Hive& hive);

// An open key. Copies refer to the same key. Operations on a key deleted meanwhile
// return not_found.
// Paths: components separated by a single '\', none empty and none longer than 255
// units. A leading '\' is invalid_argument; one trailing '\' is ignored; the empty
// path is the key itself (for Key::open, the hive's root).
class Key {
public:
    Key() = default;
    bool is_open() const { return static_cast<bool>(impl_); }
    std::u16string path() const;  // as stored, in its created case
    Hive hive() const;

    static Status open(Hive hive, std::u16string_view path, Key& out);
    // Creates every missing key along the path. `created` tells whether the last one
    // was new.
    static Status create(Hive hive, std::u16string_view path, Key& out, bool* created = nullptr);

    Status open_subkey(std::u16string_view sub_path, Key& out) const;
    Status create_subkey(std::u16string_view sub_path, Key& out, bool* created = nullptr) const;

    // Windows-style read: `size` is the buffer size in bytes on entry and the value's
    // size on return. A null `data` only asks for the size. REG_SZ data are UTF-16LE
    // units including the terminator. When the buffer is too small nothing is copied
    // and more_data is returned.
    Status query_value(std::u16string_view name, ValueType* type, void* data,
                       std::uint32_t* size) const;
    // A value of another type gives invalid_argument. get_string drops the terminator.
    Status get_string(std::u16string_view name, std::u16string& out) const;  // REG_SZ only
    Status get_dword(std::u16string_view name, std::uint32_t& out) const;    // REG_DWORD only

    // REG_SZ data are passed as bytes too (UTF-16LE, terminator included). A REG_DWORD
    // must be 4 bytes; a type outside ValueType is invalid_argument. Overwriting keeps
    // the name's first case.
    Status set_value(std::u16string_view name, ValueType type, const void* data,
                     std::uint32_t size) const;
    Status set_string(std::u16string_view name, std::u16string_view value) const;
    Status set_dword(std::u16string_view name, std::uint32_t value) const;

    Status delete_value(std::u16string_view name) const;
    // Deletes the subkey and everything below it. An empty sub_path deletes this key's
    // values and subkeys but keeps the key.
    Status delete_subkey_tree(std::u16string_view sub_path) const;

    // Names in the case they were created with, in a stable order (by name, folded).
    Status subkeys(std::vector<std::u16string>& out) const;
    struct ValueInfo {
        std::u16string name;
        ValueType type;
    };
    Status values(std::vector<ValueInfo>& out) const;

private:
    struct Impl;
    std::shared_ptr<const Impl> impl_;
};

// Deletes a key and everything below it. The empty path (the hive itself) is
// invalid_argument.
Status delete_key_tree(Hive hive, std::u16string_view path);

}  // namespace platform::registry
