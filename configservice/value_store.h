#pragma once
// Values set through the service, kept in an SQLite database so that they outlive
// the service. Texts are stored as their UTF-16 units, unit for unit.
#include <filesystem>
#include <optional>
#include <string>

#include "configservice/value_key.h"

struct sqlite3;
struct sqlite3_stmt;

namespace configservice {

class value_store {
public:
    // Opens or creates the database; throws std::runtime_error when it cannot.
    explicit value_store(const std::filesystem::path& file);
    ~value_store();
    value_store(const value_store&) = delete;
    value_store& operator=(const value_store&) = delete;

    // `key` must be folded.
    std::optional<std::u16string> get(const value_key& key);
    // False when the database refused the write.
    bool set(const value_key& key, std::u16string_view value);

private:
    sqlite3* db_ = nullptr;
    // Prepared once: every request would otherwise compile its statement anew.
    sqlite3_stmt* select_ = nullptr;
    sqlite3_stmt* upsert_ = nullptr;
};

}  // namespace configservice
