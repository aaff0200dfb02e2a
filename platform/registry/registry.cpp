/*
 * A hierarchical key and value store in the SQLite file registry.db under quorvex_home(). Keys are
 * rows of keys, linked by parent id, each holding the stored spelling and the folded form of its
 * name. Values are rows of reg_values, keyed by (key, folded). A Key holds a shared, immutable
 * Impl with the store path, hive, row id and display path, and each operation opens the store
 * through with_store. Lookups compare folded big-endian names, so case is ignored while the first
 * spelling is kept. Key::open and Key::create start at a hive's root row and walk the path one
 * component at a time.
 */
#include "platform/registry/registry.h"

#include <cstring>
#include <optional>

#include "platform/registry/key_path.h"
#include "platform/registry/store.h"
#include "platform/shell/shell.h"
#include "platform/text/text.h"

namespace platform::registry {

using detail::fold_name;
using detail::name_from_bytes;
using detail::name_to_bytes;
using detail::Statement;
using detail::Transaction;
using detail::with_store;

// Never modified once shared: open_subkey and create_subkey build a new Impl for the result. path
// joins the stored names with '\\' and is empty for a hive root.
struct Key::Impl {
    std::filesystem::path store;
    Hive hive;
    std::int64_t id;
    std::u16string path;
};

namespace {

// The root row taken for a hive is its enum value plus one. For example, a hive of value 0 maps to
// row 1.
std::int64_t root_id(Hive hive) { return 1 + static_cast<std::int64_t>(hive); }

bool key_exists(sqlite3* db, std::int64_t id) {
    Statement query(db, "SELECT 1 FROM keys WHERE id = ?1");
    query.bind(1, id);
    return query.step();
}

struct Child {
    std::int64_t id;
    std::u16string name;
};

// Matches on the folded name but returns the stored spelling. Opening "software" under a key named
// "Software" therefore builds the path "Software".
std::optional<Child> find_child(sqlite3* db, std::int64_t parent, std::u16string_view name) {
    Statement query(db, "SELECT id, name FROM keys WHERE parent = ?1 AND folded = ?2");
    query.bind(1, parent).bind_bytes(2, name_to_bytes(fold_name(name)));
    if (!query.step()) return std::nullopt;
    const auto stored = query.column_bytes(1);
    return Child{query.column_int(0), name_from_bytes(stored.data(), stored.size())};
}

// Stores the name as given and its folded form, and takes the new row's id from the connection's
// last insert.
std::int64_t insert_child(sqlite3* db, std::int64_t parent, std::u16string_view name) {
    Statement insert(db, "INSERT INTO keys(parent, name, folded) VALUES (?1, ?2, ?3)");
    insert.bind(1, parent).bind_bytes(2, name_to_bytes(name)).bind_bytes(
        3, name_to_bytes(fold_name(name)));
    insert.step();
    return sqlite3_last_insert_rowid(db);
}

void append_component(std::u16string& path, std::u16string_view name) {
    if (!path.empty()) path.push_back(u'\\');
    path.append(name);
}

// Any number cast to ValueType outside these four enumerators is refused.
bool is_known_type(ValueType type) {
    switch (type) {
        case ValueType::none:
        case ValueType::sz:
        case ValueType::binary:
        case ValueType::dword:
            return true;
    }
    return false;
}

// Deletes the values and keys below `id`, and the key itself unless `keep_key`.
void delete_tree(sqlite3* db, std::int64_t id, bool keep_key) {
    // Values go first, for a recursive set seeded with id itself and every descendant. So even
    // with keep_key the key's own values are deleted. Only the keys query differs: with keep_key
    // it is seeded with the children, and the key row survives.
    const char* values_sql =
        "WITH RECURSIVE tree(id) AS (SELECT ?1 UNION ALL "
        "SELECT k.id FROM keys k JOIN tree t ON k.parent = t.id) "
        "DELETE FROM reg_values WHERE key IN (SELECT id FROM tree)";
    Statement values(db, values_sql);
    values.bind(1, id);
    values.step();
    const char* keys_sql = keep_key
        ? "WITH RECURSIVE tree(id) AS (SELECT id FROM keys WHERE parent = ?1 UNION ALL "
          "SELECT k.id FROM keys k JOIN tree t ON k.parent = t.id) "
          "DELETE FROM keys WHERE id IN (SELECT id FROM tree)"
        : "WITH RECURSIVE tree(id) AS (SELECT ?1 UNION ALL "
          "SELECT k.id FROM keys k JOIN tree t ON k.parent = t.id) "
          "DELETE FROM keys WHERE id IN (SELECT id FROM tree)";
    Statement keys(db, keys_sql);
    keys.bind(1, id);
    keys.step();
}

}  // namespace

const char* to_string(Status status) {
    switch (status) {
        case Status::ok:
            return "ok";
        case Status::not_found:
            return "not_found";
        case Status::more_data:
            return "more_data";
        case Status::invalid_argument:
            return "invalid_argument";
        case Status::store_error:
            return "store_error";
    }
    // Reached only for a value outside the enumerators.
    return "unknown";
}

std::filesystem::path store_path() { return platform::shell::quorvex_home() / "registry.db"; }

// Accepts the long or short hive name in any case. On false, hive is left untouched.
bool parse_hive(std::u16string_view name, Hive& hive) {
    using platform::text::equals_no_case;
    if (equals_no_case(name, u"HKEY_CURRENT_USER") || equals_no_case(name, u"HKCU")) {
        hive = Hive::current_user;
        return true;
    }
    if (equals_no_case(name, u"HKEY_CLASSES_ROOT") || equals_no_case(name, u"HKCR")) {
        hive = Hive::classes_root;
        return true;
    }
    return false;
}

// A default-constructed Key has no Impl, so it reports an empty path and current_user, and its
// other methods return invalid_argument.
std::u16string Key::path() const { return impl_ ? impl_->path : std::u16string(); }

Hive Key::hive() const { return impl_ ? impl_->hive : Hive::current_user; }

Status Key::open(Hive hive, std::u16string_view path, Key& out) {
    Key root;
    // Builds the root Key without touching the store. open_subkey then checks that the root row
    // exists, and an empty path opens the root itself.
    root.impl_ = std::make_shared<const Impl>(Impl{store_path(), hive, root_id(hive), {}});
    return root.open_subkey(path, out);
}

Status Key::create(Hive hive, std::u16string_view path, Key& out, bool* created) {
    Key root;
    root.impl_ = std::make_shared<const Impl>(Impl{store_path(), hive, root_id(hive), {}});
    return root.create_subkey(path, out, created);
}

Status Key::open_subkey(std::u16string_view sub_path, Key& out) const {
    if (!impl_) return Status::invalid_argument;
    std::vector<std::u16string_view> components;
    if (!detail::split_key_path(sub_path, components)) return Status::invalid_argument;
    // Walks on a copy, so out is replaced only when every component was found and stays as it was
    // on failure.
    Impl found = *impl_;
    const Status status = with_store(impl_->store, [&](sqlite3* db) {
        // All the lookups run in one read transaction, so the walk sees one state of the store.
        Transaction transaction(db, Transaction::Kind::read);
        if (!key_exists(db, found.id)) return Status::not_found;
        for (const auto component : components) {
            const auto child = find_child(db, found.id, component);
            if (!child) return Status::not_found;
            found.id = child->id;
            append_component(found.path, child->name);
        }
        return Status::ok;
    });
    if (status == Status::ok) out.impl_ = std::make_shared<const Impl>(std::move(found));
    return status;
}

Status Key::create_subkey(std::u16string_view sub_path, Key& out, bool* created) const {
    if (!impl_) return Status::invalid_argument;
    std::vector<std::u16string_view> components;
    if (!detail::split_key_path(sub_path, components)) return Status::invalid_argument;
    Impl found = *impl_;
    // Reports whether the final component was inserted. For an empty sub_path it stays false,
    // since the key already existed.
    bool last_is_new = false;
    const Status status = with_store(impl_->store, [&](sqlite3* db) {
        Transaction transaction(db, Transaction::Kind::write);
        // This return and the path of any thrown error skip commit().
        if (!key_exists(db, found.id)) return Status::not_found;
        for (const auto component : components) {
            if (const auto child = find_child(db, found.id, component)) {
                found.id = child->id;
                append_component(found.path, child->name);
                last_is_new = false;
            } else {
                found.id = insert_child(db, found.id, component);
                append_component(found.path, component);
                last_is_new = true;
            }
        }
        transaction.commit();
        return Status::ok;
    });
    if (status == Status::ok) {
        out.impl_ = std::make_shared<const Impl>(std::move(found));
        if (created) *created = last_is_new;
    }
    return status;
}

Status Key::query_value(std::u16string_view name, ValueType* type, void* data,
                        std::uint32_t* size) const {
    // Rules: data requires size. A null size returns only the type. A null data with size sets
    // *size to the stored length, which lets the caller learn the length first. For example, a
    // 6-byte value with *size == 4 sets *size to 6 and returns more_data, copying nothing.
    if (!impl_ || !detail::is_valid_value_name(name)) return Status::invalid_argument;
    if (data && !size) return Status::invalid_argument;
    return with_store(impl_->store, [&](sqlite3* db) {
        Statement query(db, "SELECT type, data FROM reg_values WHERE key = ?1 AND folded = ?2");
        query.bind(1, impl_->id).bind_bytes(2, name_to_bytes(fold_name(name)));
        if (!query.step()) return Status::not_found;
        const auto stored = query.column_bytes(1);
        const auto stored_size = static_cast<std::uint32_t>(stored.size());
        if (type) *type = static_cast<ValueType>(query.column_int(0));
        if (!size) return Status::ok;
        const auto capacity = *size;
        *size = stored_size;
        if (!data) return Status::ok;
        if (capacity < stored_size) return Status::more_data;
        if (stored_size) std::memcpy(data, stored.data(), stored_size);
        return Status::ok;
    });
}

// Only sz values are accepted. Their data is decoded low byte first, the opposite of the
// big-endian order used for names, and an odd final byte is dropped.
Status Key::get_string(std::u16string_view name, std::u16string& out) const {
    if (!impl_ || !detail::is_valid_value_name(name)) return Status::invalid_argument;
    std::u16string text;
    const Status status = with_store(impl_->store, [&](sqlite3* db) {
        Statement query(db, "SELECT type, data FROM reg_values WHERE key = ?1 AND folded = ?2");
        query.bind(1, impl_->id).bind_bytes(2, name_to_bytes(fold_name(name)));
        if (!query.step()) return Status::not_found;
        if (static_cast<ValueType>(query.column_int(0)) != ValueType::sz) {
            return Status::invalid_argument;
        }
        const auto bytes = query.column_bytes(1);
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
        for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
            text.push_back(static_cast<char16_t>(p[i] | (p[i + 1] << 8)));
        }
        return Status::ok;
    });
    if (status != Status::ok) return status;
    // The stored terminator is not part of the text.
    if (!text.empty() && text.back() == u'\0') text.pop_back();
    out = std::move(text);
    return Status::ok;
}

// A stored value longer than 4 bytes comes back as more_data and a shorter one fails the size
// check, so both report invalid_argument.
Status Key::get_dword(std::u16string_view name, std::uint32_t& out) const {
    ValueType type = ValueType::none;
    unsigned char bytes[4];
    std::uint32_t size = sizeof bytes;
    const Status status = query_value(name, &type, bytes, &size);
    if (status == Status::more_data) return Status::invalid_argument;
    if (status != Status::ok) return status;
    if (type != ValueType::dword || size != sizeof bytes) return Status::invalid_argument;
    // bytes[3] is widened to uint32 before the 24-bit shift, which keeps the shift out of int's
    // sign bit.
    out = bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (std::uint32_t{bytes[3]} << 24);
    return Status::ok;
}

Status Key::set_value(std::u16string_view name, ValueType type, const void* data,
                      std::uint32_t size) const {
    if (!impl_ || !detail::is_valid_value_name(name) || !is_known_type(type)) {
        return Status::invalid_argument;
    }
    // Null data with size 0 is allowed and stores an empty value. A dword must be exactly 4 bytes.
    if ((!data && size) || (type == ValueType::dword && size != 4)) {
        return Status::invalid_argument;
    }
    return with_store(impl_->store, [&](sqlite3* db) {
        Transaction transaction(db, Transaction::Kind::write);
        // Without this check a value could be left behind under a deleted key.
        if (!key_exists(db, impl_->id)) return Status::not_found;
        // The conflict target is (key, folded), so setting a name that differs only in case
        // replaces the type and data but keeps the first stored spelling.
        Statement upsert(db,
                         "INSERT INTO reg_values(key, name, folded, type, data) "
                         "VALUES (?1, ?2, ?3, ?4, ?5) ON CONFLICT(key, folded) DO UPDATE SET "
                         "type = excluded.type, data = excluded.data");
        upsert.bind(1, impl_->id)
            .bind_bytes(2, name_to_bytes(name))
            .bind_bytes(3, name_to_bytes(fold_name(name)))
            .bind(4, static_cast<std::int64_t>(type))
            .bind_bytes(5, data, size);
        upsert.step();
        transaction.commit();
        return Status::ok;
    });
}

Status Key::set_string(std::u16string_view name, std::u16string_view value) const {
    std::string bytes;
    // Low byte first plus a two-byte terminator. For example, u"Hi" becomes 'H',0,'i',0,0,0, which
    // is 6 bytes.
    bytes.reserve((value.size() + 1) * 2);
    for (char16_t unit : value) {
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>(unit >> 8));
    }
    bytes.append(2, '\0');
    if (bytes.size() > UINT32_MAX) return Status::invalid_argument;
    return set_value(name, ValueType::sz, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
}

Status Key::set_dword(std::u16string_view name, std::uint32_t value) const {
    // Low byte first. For example, 0x01020304 is stored as 04 03 02 01, the order get_dword
    // reassembles.
    const unsigned char bytes[4] = {
        static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
        static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
    return set_value(name, ValueType::dword, bytes, sizeof bytes);
}

Status Key::delete_value(std::u16string_view name) const {
    if (!impl_ || !detail::is_valid_value_name(name)) return Status::invalid_argument;
    return with_store(impl_->store, [&](sqlite3* db) {
        Transaction transaction(db, Transaction::Kind::write);
        Statement erase(db, "DELETE FROM reg_values WHERE key = ?1 AND folded = ?2");
        erase.bind(1, impl_->id).bind_bytes(2, name_to_bytes(fold_name(name)));
        erase.step();
        // With no row deleted, the call returns before commit(). A missing key also ends here as
        // not_found.
        if (sqlite3_changes(db) == 0) return Status::not_found;
        transaction.commit();
        return Status::ok;
    });
}

Status Key::delete_subkey_tree(std::u16string_view sub_path) const {
    if (!impl_) return Status::invalid_argument;
    std::vector<std::u16string_view> components;
    if (!detail::split_key_path(sub_path, components)) return Status::invalid_argument;
    return with_store(impl_->store, [&](sqlite3* db) {
        Transaction transaction(db, Transaction::Kind::write);
        if (!key_exists(db, impl_->id)) return Status::not_found;
        auto id = impl_->id;
        for (const auto component : components) {
            const auto child = find_child(db, id, component);
            if (!child) return Status::not_found;
            id = child->id;
        }
        // An empty sub_path targets this key itself: its values and subkeys are removed but the
        // key stays. Otherwise the target and everything below it is removed.
        delete_tree(db, id, components.empty());
        transaction.commit();
        return Status::ok;
    });
}

Status Key::subkeys(std::vector<std::u16string>& out) const {
    if (!impl_) return Status::invalid_argument;
    std::vector<std::u16string> names;
    const Status status = with_store(impl_->store, [&](sqlite3* db) {
        Transaction transaction(db, Transaction::Kind::read);
        if (!key_exists(db, impl_->id)) return Status::not_found;
        // Sorted by folded bytes, which orders like folded units, while the names come back in
        // their stored spelling. out is replaced only on ok.
        Statement query(db, "SELECT name FROM keys WHERE parent = ?1 ORDER BY folded");
        query.bind(1, impl_->id);
        while (query.step()) {
            const auto name = query.column_bytes(0);
            names.push_back(name_from_bytes(name.data(), name.size()));
        }
        return Status::ok;
    });
    if (status == Status::ok) out = std::move(names);
    return status;
}

Status Key::values(std::vector<ValueInfo>& out) const {
    if (!impl_) return Status::invalid_argument;
    std::vector<ValueInfo> found;
    const Status status = with_store(impl_->store, [&](sqlite3* db) {
        Transaction transaction(db, Transaction::Kind::read);
        if (!key_exists(db, impl_->id)) return Status::not_found;
        Statement query(db, "SELECT name, type FROM reg_values WHERE key = ?1 ORDER BY folded");
        query.bind(1, impl_->id);
        while (query.step()) {
            const auto name = query.column_bytes(0);
            found.push_back({name_from_bytes(name.data(), name.size()),
                             static_cast<ValueType>(query.column_int(1))});
        }
        return Status::ok;
    });
    if (status == Status::ok) out = std::move(found);
    return status;
}

Status delete_key_tree(Hive hive, std::u16string_view path) {
    std::vector<std::u16string_view> components;
    // An empty path is refused here, so this call can never clear a whole hive, although
    // delete_subkey_tree("") on a root would.
    if (!detail::split_key_path(path, components) || components.empty()) {
        return Status::invalid_argument;
    }
    Key root;
    const Status status = Key::open(hive, u"", root);
    if (status != Status::ok) return status;
    return root.delete_subkey_tree(path);
}

}  // namespace platform::registry
