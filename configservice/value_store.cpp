/*
 * Keeps values in one SQLite table keyed by four blob columns, opened in WAL mode with full sync.
 * The constructor opens or creates the file, applies the schema and prepares two persistent
 * statements. get and set each wrap one of those statements in a guard that binds the key, steps
 * once and resets the statement on scope exit, so the same prepared statement serves every call.
 * Texts are bound as their raw UTF-16 bytes, so a lookup matches a key byte for byte and relies on
 * the caller having folded it.
 */
#include "configservice/value_store.h"

#include <sqlite3.h>

#include <stdexcept>

namespace configservice {
namespace {

// Uses a prepared statement once and leaves it ready for the next use.
class statement {
public:
    explicit statement(sqlite3_stmt* stmt) : stmt_(stmt) {}
    // Runs on every exit path, including get's early return, so the statement is reset and unbound
    // before its next use.
    ~statement() {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }
    statement(const statement&) = delete;
    statement& operator=(const statement&) = delete;

    void bind(int index, std::u16string_view text) {
        // Units as bytes: no conversion that could change a lone surrogate.
        sqlite3_bind_blob(stmt_, index, text.empty() ? "" : static_cast<const void*>(text.data()),
                          static_cast<int>(text.size() * sizeof(char16_t)), SQLITE_TRANSIENT);
    }
    void bind_key(const value_key& key) {
        bind(1, key.product);
        bind(2, key.config);
        bind(3, key.section);
        bind(4, key.key);
    }
    int step() { return sqlite3_step(stmt_); }
    std::u16string column(int index) {
        const auto* bytes = static_cast<const char16_t*>(sqlite3_column_blob(stmt_, index));
        const int size = sqlite3_column_bytes(stmt_, index);
        // A zero-length blob can come back as a null pointer, and both cases read as an empty
        // text. An odd byte count loses its last byte: 5 bytes give 2 units.
        if (bytes == nullptr || size <= 0) return {};
        return std::u16string(bytes, static_cast<std::size_t>(size) / sizeof(char16_t));
    }

private:
    sqlite3_stmt* stmt_;
};

}  // namespace

value_store::value_store(const std::filesystem::path& file) {
    if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        // db_ is null only when SQLite could not allocate the handle. Otherwise the handle must
        // still be closed after a failed open.
        const std::string why = db_ != nullptr ? sqlite3_errmsg(db_) : "out of memory";
        sqlite3_close(db_);
        throw std::runtime_error("cannot open " + file.string() + ": " + why);
    }
    // A locked database is retried for up to 5 s before a call fails with SQLITE_BUSY.
    sqlite3_busy_timeout(db_, 5000);
    char* error = nullptr;
    const char* schema =
        "PRAGMA journal_mode=WAL;"
        "PRAGMA synchronous=FULL;"
        "CREATE TABLE IF NOT EXISTS product_values ("
        " product BLOB NOT NULL, config BLOB NOT NULL, section BLOB NOT NULL, key BLOB NOT NULL,"
        " value BLOB NOT NULL, PRIMARY KEY (product, config, section, key));";
    if (sqlite3_exec(db_, schema, nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string why = error != nullptr ? error : "unknown error";
        sqlite3_free(error);
        sqlite3_close(db_);
        throw std::runtime_error("cannot prepare " + file.string() + ": " + why);
    }
    const char* select =
        "SELECT value FROM product_values WHERE product=?1 AND config=?2 AND section=?3 AND key=?4";
    const char* upsert =
        "INSERT INTO product_values (product, config, section, key, value) VALUES (?1, ?2, ?3, ?4, ?5)"
        " ON CONFLICT (product, config, section, key) DO UPDATE SET value=excluded.value";
    if (sqlite3_prepare_v3(db_, select, -1, SQLITE_PREPARE_PERSISTENT, &select_, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v3(db_, upsert, -1, SQLITE_PREPARE_PERSISTENT, &upsert_, nullptr) != SQLITE_OK) {
        // Either statement may have been prepared before the failure. Finalizing a null statement
        // does nothing in SQLite, so both are finalized.
        const std::string why = sqlite3_errmsg(db_);
        sqlite3_finalize(select_);
        sqlite3_finalize(upsert_);
        sqlite3_close(db_);
        throw std::runtime_error("cannot prepare " + file.string() + ": " + why);
    }
}

value_store::~value_store() {
    sqlite3_finalize(select_);
    sqlite3_finalize(upsert_);
    sqlite3_close(db_);
}

std::optional<std::u16string> value_store::get(const value_key& key) {
    statement query(select_);
    query.bind_key(key);
    // The primary key allows at most one row, so a single step decides: no row gives nullopt.
    if (query.step() != SQLITE_ROW) return std::nullopt;
    return query.column(0);
}

bool value_store::set(const value_key& key, std::u16string_view value) {
    statement write(upsert_);
    write.bind_key(key);
    write.bind(5, value);
    // An upsert that completes returns SQLITE_DONE. Any other code, such as SQLITE_BUSY after the
    // timeout, gives false.
    return write.step() == SQLITE_DONE;
}

}  // namespace configservice
