#pragma once
// What is protected: the "|"-separated items of the backup rule, less what matches
// the exclusion rule, and never the engine's own state.
#include <string>
#include <string_view>
#include <vector>

namespace backupengine {

// Items of a "|"-separated list; empty items vanish.
std::vector<std::string> split_items(std::string_view list);

class protection_selection {
  public:
    protection_selection() = default;
    // Items that are not absolute paths are ignored; `never` lists folders that are
    // never protected (the pools and the engine's state).
    protection_selection(std::string_view backup_list, std::string_view exclusion_list,
                         std::vector<std::string> never);

    // The protected folders and files themselves.
    const std::vector<std::string>& roots() const { return roots_; }

    // `path` is a root or lies below one, and no exclusion matches it or a folder
    // above it.
    bool covers(std::string_view path) const;
    // The root nearest above `path` (or `path` itself), empty when none holds it:
    // client files are reached from there without following links.
    std::string root_of(std::string_view path) const;
    bool is_excluded(std::string_view path) const;

  private:
    std::vector<std::string> roots_;
    std::vector<std::string> exclusions_;
    std::vector<std::string> never_;
};

}  // namespace backupengine
