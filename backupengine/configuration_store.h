#pragma once
// The engine's configuration catalogue: named objects of the configuration kinds,
// each a list of attributes, kept in an SQLite database.
#include <filesystem>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct sqlite3;

namespace backupengine {

// The database is locked by someone else beyond a short wait.
class catalogue_busy : public std::runtime_error {
  public:
    catalogue_busy() : std::runtime_error("configuration catalogue busy") {}
};

using attribute_list = std::vector<std::pair<std::string, std::string>>;

struct configuration_object {
    std::string kind;
    std::string id;
    // In the kind's field order; attributes the kind does not know follow.
    attribute_list attributes;

    const std::string* find(std::string_view key) const;
    std::string value_or(std::string_view key, std::string_view fallback) const;
};

class configuration_store {
  public:
    // Throws std::runtime_error when the database cannot be opened or set up; every
    // operation throws catalogue_busy when another holder keeps it locked.
    explicit configuration_store(const std::filesystem::path& file);
    ~configuration_store();
    configuration_store(const configuration_store&) = delete;
    configuration_store& operator=(const configuration_store&) = delete;

    bool empty() const;

    // Creates the object when it does not exist yet, then sets each attribute; the
    // attributes not given keep their values. All or nothing.
    void update(std::string_view kind, std::string_view id, const attribute_list& attributes);

    std::vector<configuration_object> objects(std::string_view kind) const;
    std::optional<configuration_object> object(std::string_view kind, std::string_view id) const;

  private:
    void execute(const char* sql) const;

    sqlite3* database_ = nullptr;
    mutable std::mutex mutex_;
};

}  // namespace backupengine
