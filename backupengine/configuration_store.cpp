/*
 * Keeps configuration objects in an SQLite file with two tables: objects has one row per kind and
 * id, and attributes one row per kind, id and key, with each table's autoincrement seq recording
 * first insertion. mutex_ serialises the calls that touch the connection. update upserts a whole
 * object in one immediate transaction, and objects reads ids in seq order, then each object's
 * attributes, re-sorted into the kind's field order. Busy or locked errors surface as
 * catalogue_busy, other failures as std::runtime_error.
 */
#include "backupengine/configuration_store.h"

#include <sqlite3.h>

#include <algorithm>
#include <stdexcept>

#include "backupengine/configuration_kinds.h"

namespace backupengine {

namespace {
// Owns one prepared statement: a prepare failure throws, the destructor finalises it, and copying
// is deleted so it is finalised exactly once.
class statement {
  public:
    statement(sqlite3* database, const char* sql) {
        if (sqlite3_prepare_v2(database, sql, -1, &handle_, nullptr) != SQLITE_OK)
            throw std::runtime_error(std::string("configuration database: ") +
                                     sqlite3_errmsg(database));
    }
    ~statement() { sqlite3_finalize(handle_); }
    statement(const statement&) = delete;
    statement& operator=(const statement&) = delete;

    statement& bind(int index, std::string_view text) {
        // SQLITE_TRANSIENT makes SQLite copy the bytes at once, so the string_view may end before
        // step. Indexes are 1-based, matching ?1 to ?4.
        sqlite3_bind_text(handle_, index, text.data(), static_cast<int>(text.size()),
                          SQLITE_TRANSIENT);
        return *this;
    }
    bool step() {
        int rc = sqlite3_step(handle_);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        // Busy or locked is reported as catalogue_busy rather than as a generic database error.
        if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) throw catalogue_busy();
        throw std::runtime_error(std::string("configuration database: ") +
                                 sqlite3_errmsg(sqlite3_db_handle(handle_)));
    }
    std::string text(int column) const {
        auto* value = sqlite3_column_text(handle_, column);
        // A NULL column gives an empty string; the length comes from column_bytes, not from a
        // terminator.
        return value ? std::string(reinterpret_cast<const char*>(value),
                                   sqlite3_column_bytes(handle_, column))
                     : std::string();
    }

  private:
    sqlite3_stmt* handle_ = nullptr;
};

void order_attributes(std::string_view kind, attribute_list& attributes) {
    const configuration_kind* known = find_configuration_kind(kind);
    // A key's rank is its index in the kind's fields, unknown keys rank fields.size() and go last,
    // and stable_sort keeps seq order among equal ranks. For rule, stored quota.name, extra, name
    // come back as name, quota.name, extra.
    auto rank = [&](const std::string& key) -> std::size_t {
        if (!known) return 0;
        auto it = std::find(known->fields.begin(), known->fields.end(), key);
        return static_cast<std::size_t>(it - known->fields.begin());
    };
    std::stable_sort(attributes.begin(), attributes.end(),
                     [&](const auto& a, const auto& b) { return rank(a.first) < rank(b.first); });
}
}  // namespace

const std::string* configuration_object::find(std::string_view key) const {
    for (const auto& [k, v] : attributes)
        if (k == key) return &v;
    return nullptr;
}

std::string configuration_object::value_or(std::string_view key, std::string_view fallback) const {
    const std::string* value = find(key);
    return value ? *value : std::string(fallback);
}

configuration_store::configuration_store(const std::filesystem::path& file) {
    if (sqlite3_open_v2(file.c_str(), &database_,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
        // database_ may be null when SQLite could not allocate it; sqlite3_close accepts null, so
        // closing is unconditional.
        std::string message = database_ ? sqlite3_errmsg(database_) : "out of memory";
        sqlite3_close(database_);
        throw std::runtime_error("cannot open configuration database " + file.string() + ": " +
                                 message);
    }
    // Commands must not queue up behind a lock for long: a busy catalogue is reported.
    sqlite3_busy_timeout(database_, 1000);
    // WAL lets readers proceed beside a writer, and synchronous FULL syncs every commit.
    execute("PRAGMA journal_mode=WAL");
    execute("PRAGMA synchronous=FULL");
    execute(
        "CREATE TABLE IF NOT EXISTS objects(seq INTEGER PRIMARY KEY AUTOINCREMENT,"
        " kind TEXT NOT NULL, id TEXT NOT NULL, UNIQUE(kind, id))");
    execute(
        "CREATE TABLE IF NOT EXISTS attributes(seq INTEGER PRIMARY KEY AUTOINCREMENT,"
        " kind TEXT NOT NULL, id TEXT NOT NULL, key TEXT NOT NULL, value TEXT NOT NULL,"
        " UNIQUE(kind, id, key))");
}

configuration_store::~configuration_store() { sqlite3_close(database_); }

void configuration_store::execute(const char* sql) const {
    char* error = nullptr;
    int rc = sqlite3_exec(database_, sql, nullptr, nullptr, &error);
    if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
        sqlite3_free(error);
        throw catalogue_busy();
    }
    if (rc != SQLITE_OK) {
        std::string message = error ? error : "unknown error";
        sqlite3_free(error);
        throw std::runtime_error("configuration database: " + message);
    }
}

bool configuration_store::empty() const {
    std::lock_guard lock(mutex_);
    statement query(database_, "SELECT COUNT(*) FROM objects");
    query.step();
    // Counts objects only; the count is read as text and compared with "0".
    return query.text(0) == "0";
}

void configuration_store::update(std::string_view kind, std::string_view id,
                                 const attribute_list& attributes) {
    std::lock_guard lock(mutex_);
    // IMMEDIATE takes the write lock before anything changes, so a busy database fails here with
    // nothing to undo.
    execute("BEGIN IMMEDIATE");
    try {
        statement insert_object(database_,
                                "INSERT OR IGNORE INTO objects(kind, id) VALUES(?1, ?2)");
        // OR IGNORE keeps an existing object's row and seq, so updating it leaves its place in
        // objects() unchanged.
        insert_object.bind(1, kind).bind(2, id).step();
        for (const auto& [key, value] : attributes) {
            // Existing keys are updated in place and keep their seq, while new keys are appended.
            // Keys missing from `attributes` are left as they are.
            statement upsert(database_,
                             "INSERT INTO attributes(kind, id, key, value) VALUES(?1, ?2, ?3, ?4)"
                             " ON CONFLICT(kind, id, key) DO UPDATE SET value = excluded.value");
            upsert.bind(1, kind).bind(2, id).bind(3, key).bind(4, value).step();
        }
        execute("COMMIT");
    } catch (...) {
        // Any failure rolls back every row of this update before rethrowing.
        execute("ROLLBACK");
        throw;
    }
}

std::vector<configuration_object> configuration_store::objects(std::string_view kind) const {
    std::lock_guard lock(mutex_);
    std::vector<configuration_object> result;
    statement list(database_, "SELECT id FROM objects WHERE kind = ?1 ORDER BY seq");
    list.bind(1, kind);
    while (list.step()) result.push_back({std::string(kind), list.text(0), {}});
    for (auto& object : result) {
        statement values(database_,
                         "SELECT key, value FROM attributes WHERE kind = ?1 AND id = ?2"
                         " ORDER BY seq");
        values.bind(1, kind).bind(2, object.id);
        while (values.step()) object.attributes.emplace_back(values.text(0), values.text(1));
        order_attributes(kind, object.attributes);
    }
    return result;
}

std::optional<configuration_object> configuration_store::object(std::string_view kind,
                                                                std::string_view id) const {
    // Takes no lock itself, since objects() locks and returns copies. The first object whose id
    // matches is returned, or nothing.
    for (auto& candidate : objects(kind))
        if (candidate.id == id) return candidate;
    return std::nullopt;
}

}  // namespace backupengine
