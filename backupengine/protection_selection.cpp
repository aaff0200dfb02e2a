/*
 * Decides which absolute paths are protected. The constructor splits the backup and exclusion
 * lists once; covers, is_excluded and root_of then test paths against the stored roots, exclusions
 * and never-protected folders. covers needs a root at or above the path and then checks the path
 * and every folder above it for an exclusion.
 */
#include "backupengine/protection_selection.h"

#include <fnmatch.h>

#include "backupengine/pool_naming.h"

namespace backupengine {

namespace {
bool has_wildcard(std::string_view item) {
    return item.find_first_of("*?[") != std::string_view::npos;
}

}  // namespace

// The loop runs while start equals the size too, so a last item without a closing bar is kept;
// "|A||B|" gives A and B.
std::vector<std::string> split_items(std::string_view list) {
    std::vector<std::string> items;
    std::size_t start = 0;
    while (start <= list.size()) {
        std::size_t end = list.find('|', start);
        if (end == std::string_view::npos) end = list.size();
        if (end > start) items.emplace_back(list.substr(start, end - start));
        start = end + 1;
    }
    return items;
}

protection_selection::protection_selection(std::string_view backup_list,
                                           std::string_view exclusion_list,
                                           std::vector<std::string> never) {
    for (auto& item : split_items(backup_list))
        if (!item.empty() && item.front() == '/') roots_.push_back(without_trailing_slash(item));
    for (auto& item : split_items(exclusion_list))
        exclusions_.push_back(has_wildcard(item) ? item : without_trailing_slash(item));
    for (auto& folder : never) never_.push_back(without_trailing_slash(folder));
}

bool protection_selection::is_excluded(std::string_view path) const {
    for (const auto& folder : never_)
        if (is_same_or_below(folder, path)) return true;
    // For a path without '/', rfind gives npos, and npos + 1 wraps to 0, so the name is the whole
    // path.
    std::string_view name = path.substr(path.rfind('/') + 1);
    std::string full(path);
    for (const auto& item : exclusions_) {
        if (has_wildcard(item)) {
            std::string pattern(item);
            // A pattern matches either the last name or the full path; with flags 0, '*' also
            // matches '/' in the full path.
            if (::fnmatch(pattern.c_str(), std::string(name).c_str(), 0) == 0 ||
                ::fnmatch(pattern.c_str(), full.c_str(), 0) == 0)
                return true;
        } else if (item.front() == '/' ? is_same_or_below(item, path) : name == item) {
            return true;
        }
    }
    return false;
}

bool protection_selection::covers(std::string_view path) const {
    bool below_root = false;
    for (const auto& root : roots_)
        if (is_same_or_below(root, path)) below_root = true;
    if (!below_root) return false;
    // An excluded folder excludes everything in it, also through a wildcard
    // matching the folder's name.
    std::string_view rest = path;
    // Walks up one folder at a time and stops before "/": /a/b/c tests /a/b/c, then /a/b, then /a.
    while (!rest.empty() && rest != "/") {
        if (is_excluded(rest)) return false;
        std::size_t slash = rest.rfind('/');
        rest = rest.substr(0, slash == 0 ? 1 : slash);
    }
    return true;
}

std::string protection_selection::root_of(std::string_view path) const {
    const std::string* nearest = nullptr;
    for (const auto& root : roots_)
        if (is_same_or_below(root, path) && (!nearest || root.size() > nearest->size()))
            nearest = &root;
    return nearest ? *nearest : std::string();
}

}  // namespace backupengine
