#pragma once
// Credentials handed to the engine ("passwordfile" and prompt answers), kept in a
// file only the user can read.
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace backupengine {

struct password_entry {
    std::string idstr;
    std::string username;
    std::string password;
};

class password_store {
  public:
    explicit password_store(std::filesystem::path file);

    // Replaces the entry with the same idstr. The file is rewritten whole with
    // mode 0600. Throws std::runtime_error when it cannot be written.
    void put(const password_entry& entry);
    std::optional<password_entry> find(const std::string& idstr) const;
    bool has_prefix(const std::string& idstr_prefix) const;
    // The first entry whose idstr starts with the prefix.
    std::optional<password_entry> first_with_prefix(const std::string& idstr_prefix) const;

  private:
    std::vector<password_entry> load() const;

    std::filesystem::path file_;
    mutable std::mutex mutex_;
};

}  // namespace backupengine
