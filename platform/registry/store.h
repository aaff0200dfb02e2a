#pragma once
// The SQLite connection behind the registry: one cached connection per process, opened
// on the store file a call names and reopened when that file changes. Every use runs
// under one process-wide lock; other processes are kept in step by SQLite's own locks
// (WAL journal, busy time-out, one transaction per change).
#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/registry/registry.h"

namespace platform::registry::detail {

// A failure of the store; becomes Status::store_error where it leaves the registry.
class StoreFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

std::mutex& store_mutex();

// The connection for the store file at `path`, opened (and the file, its folder and its
// tables created) when needed. Call with store_mutex() held. Throws StoreFailure.
sqlite3* connection_for(const std::filesystem::path& path);
// Closes the cached connection so the next call opens the file afresh.
void forget_connection();

void set_last_store_error(const std::filesystem::path& path, std::string_view what);

// Runs `operation(sqlite3*) -> Status` on the store at `path`.
template <class Operation>
Status with_store(const std::filesystem::path& path, Operation&& operation) {
    std::lock_guard lock(store_mutex());
    try {
        return operation(connection_for(path));
    } catch (const StoreFailure& failure) {
        forget_connection();
        set_last_store_error(path, failure.what());
        return Status::store_error;
    }
}

// A prepared statement that finalises itself. Errors throw StoreFailure.
class Statement {
public:
    Statement(sqlite3* db, const char* sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& bind(int index, std::int64_t value);
    Statement& bind_bytes(int index, std::string_view bytes);
    Statement& bind_bytes(int index, const void* data, std::size_t size);

    // True while a row is available.
    bool step();
    std::int64_t column_int(int index) const;
    std::string_view column_bytes(int index) const;
    std::string column_text(int index) const;

private:
    sqlite3* db_;
    sqlite3_stmt* statement_ = nullptr;
};

void execute(sqlite3* db, const char* sql);

// BEGIN IMMEDIATE for a change (the write lock is taken up front, so a change never
// fails half-way on a lock), a plain BEGIN for reads that must see one state.
// Rolled back unless committed.
class Transaction {
public:
    enum class Kind { read, write };
    Transaction(sqlite3* db, Kind kind);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit();

private:
    sqlite3* db_;
    bool finished_ = false;
};

}  // namespace platform::registry::detail
