#include "platform/registry/store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <system_error>
#include <thread>

#include "platform/files/private_folder.h"

namespace platform::registry::detail {

namespace {

constexpr int busy_timeout_ms = 10'000;
constexpr std::int64_t schema_version = 1;

// Hive roots have fixed ids (1 + the Hive number); AUTOINCREMENT keeps the id of a
// deleted key from being given to a new one, so a stale Key never reaches a stranger.
constexpr const char* schema_sql = R"(
CREATE TABLE keys(
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    parent INTEGER REFERENCES keys(id),
    name BLOB NOT NULL,
    folded BLOB NOT NULL,
    UNIQUE(parent, folded));
CREATE TABLE reg_values(
    key INTEGER NOT NULL REFERENCES keys(id),
    name BLOB NOT NULL,
    folded BLOB NOT NULL,
    type INTEGER NOT NULL,
    data BLOB NOT NULL,
    PRIMARY KEY(key, folded)) WITHOUT ROWID;
INSERT INTO keys(id, parent, name, folded) VALUES (1, NULL, x'', x''), (2, NULL, x'', x'');
PRAGMA user_version = 1;
)";

struct CachedConnection {
    sqlite3* db = nullptr;
    std::filesystem::path path;
    dev_t device = 0;
    ino_t inode = 0;
    pid_t owner = 0;

    CachedConnection() = default;
    CachedConnection(sqlite3* d, std::filesystem::path p, dev_t dev, ino_t ino, pid_t pid)
        : db(d), path(std::move(p)), device(dev), inode(ino), owner(pid) {}
    CachedConnection(const CachedConnection&) = delete;
    CachedConnection& operator=(CachedConnection&& other) noexcept {
        std::swap(db, other.db);
        std::swap(path, other.path);
        std::swap(device, other.device);
        std::swap(inode, other.inode);
        std::swap(owner, other.owner);
        return *this;
    }
    // A module that carries its own copy of the store is unloaded with it; close the
    // connection then rather than leaking its handle.
    ~CachedConnection() {
        if (db && owner == ::getpid()) sqlite3_close_v2(db);
    }
};

CachedConnection& cache() {
    static CachedConnection connection;
    return connection;
}

thread_local std::string last_error_text;

[[noreturn]] void fail(sqlite3* db) {
    throw StoreFailure(db ? sqlite3_errmsg(db) : "out of memory");
}

// Switching to WAL needs a moment of exclusive access, which a busy handler does not
// always wait for; retry for as long as the busy time-out would.
void use_wal_journal(sqlite3* db) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(busy_timeout_ms);
    for (;;) {
        sqlite3_stmt* statement = nullptr;
        int rc = sqlite3_prepare_v2(db, "PRAGMA journal_mode=WAL", -1, &statement, nullptr);
        if (rc == SQLITE_OK) {
            while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
            }
        }
        sqlite3_finalize(statement);
        if (rc == SQLITE_DONE) return;
        if ((rc & 0xFF) != SQLITE_BUSY && (rc & 0xFF) != SQLITE_LOCKED) fail(db);
        if (std::chrono::steady_clock::now() > give_up) fail(db);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void prepare_schema(sqlite3* db) {
    Transaction transaction(db, Transaction::Kind::write);
    Statement version(db, "PRAGMA user_version");
    version.step();
    const auto found = version.column_int(0);
    if (found > schema_version) {
        throw StoreFailure("made by a newer version (schema " + std::to_string(found) + ")");
    }
    if (found == 0) execute(db, schema_sql);
    transaction.commit();
}

// The store holds the engine's access token and credentials: its folder and the file
// (and so SQLite's journal files, made with the file's mode) are the user's only.
void make_private_store_file(const std::filesystem::path& path) {
    std::error_code error;
    // A folder that is there but not ours to tighten still holds a usable store.
    if (!platform::files::make_private_folder(path.parent_path(), error) &&
        !std::filesystem::is_directory(path.parent_path())) {
        throw StoreFailure("cannot create its folder: " + error.message());
    }
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
        ::close(fd);
        return;
    }
    struct stat file {};
    if (errno == EEXIST && ::lstat(path.c_str(), &file) == 0 && S_ISREG(file.st_mode) &&
        (file.st_mode & 077) != 0) {
        // Made by an earlier version, readable by others.
        platform::files::make_private_file(path, error);
    }
}

sqlite3* open_store(const std::filesystem::path& path) {
    make_private_store_file(path);

    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                                   nullptr);
    try {
        if (rc != SQLITE_OK) fail(db);
        sqlite3_busy_timeout(db, busy_timeout_ms);
        use_wal_journal(db);
        // With WAL, NORMAL keeps every commit atomic; only the last commits before a
        // power loss may be lost, as with a lazily flushed registry hive.
        execute(db, "PRAGMA synchronous=NORMAL");
        prepare_schema(db);
    } catch (...) {
        sqlite3_close_v2(db);
        throw;
    }
    return db;
}

}  // namespace

std::mutex& store_mutex() {
    static std::mutex mutex;
    return mutex;
}

void forget_connection() {
    auto& cached = cache();
    // A connection inherited through fork() must not be closed here: closing its file
    // would drop the locks of the parent's connection's twin. Leave it alone.
    if (cached.db && cached.owner == ::getpid()) sqlite3_close_v2(cached.db);
    cached.db = nullptr;
    cached = CachedConnection{};
}

sqlite3* connection_for(const std::filesystem::path& path) {
    auto& cached = cache();
    struct stat file {};
    const bool exists = ::stat(path.c_str(), &file) == 0;
    if (cached.db && cached.owner == ::getpid() && cached.path == path && exists &&
        file.st_dev == cached.device && file.st_ino == cached.inode) {
        return cached.db;
    }
    // A different store, a file replaced or removed since, or a child after fork().
    forget_connection();
    sqlite3* db = open_store(path);
    if (::stat(path.c_str(), &file) != 0) {
        sqlite3_close_v2(db);
        throw StoreFailure("the file vanished while it was opened");
    }
    cached = CachedConnection{db, path, file.st_dev, file.st_ino, ::getpid()};
    return db;
}

void set_last_store_error(const std::filesystem::path& path, std::string_view what) {
    last_error_text = "registry store " + path.string() + ": " + std::string(what);
}

Statement::Statement(sqlite3* db, const char* sql) : db_(db) {
    if (sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr) != SQLITE_OK) fail(db);
}

Statement::~Statement() { sqlite3_finalize(statement_); }

Statement& Statement::bind(int index, std::int64_t value) {
    if (sqlite3_bind_int64(statement_, index, value) != SQLITE_OK) fail(db_);
    return *this;
}

Statement& Statement::bind_bytes(int index, std::string_view bytes) {
    return bind_bytes(index, bytes.data(), bytes.size());
}

Statement& Statement::bind_bytes(int index, const void* data, std::size_t size) {
    // A null pointer would bind NULL; an empty value must stay an empty blob.
    static const char nothing = 0;
    if (sqlite3_bind_blob64(statement_, index, data ? data : &nothing, size, SQLITE_TRANSIENT) !=
        SQLITE_OK) {
        fail(db_);
    }
    return *this;
}

bool Statement::step() {
    const int rc = sqlite3_step(statement_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    fail(db_);
}

std::int64_t Statement::column_int(int index) const {
    return sqlite3_column_int64(statement_, index);
}

std::string_view Statement::column_bytes(int index) const {
    const void* data = sqlite3_column_blob(statement_, index);
    const int size = sqlite3_column_bytes(statement_, index);
    if (!data || size <= 0) return {};
    return {static_cast<const char*>(data), static_cast<std::size_t>(size)};
}

std::string Statement::column_text(int index) const {
    const auto* text = sqlite3_column_text(statement_, index);
    return text ? reinterpret_cast<const char*>(text) : "";
}

void execute(sqlite3* db, const char* sql) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) fail(db);
}

Transaction::Transaction(sqlite3* db, Kind kind) : db_(db) {
    execute(db, kind == Kind::write ? "BEGIN IMMEDIATE" : "BEGIN");
}

Transaction::~Transaction() {
    if (!finished_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

void Transaction::commit() {
    execute(db_, "COMMIT");
    finished_ = true;
}

}  // namespace platform::registry::detail

namespace platform::registry {

std::string last_store_error() { return detail::last_error_text; }

}  // namespace platform::registry
