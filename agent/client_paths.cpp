/*
 * Splits and joins "/"-separated client paths and maps a client path to its place under a pool
 * root. Both splits go through split_at_last_slash. pool_path first checks the root and the client
 * path, then hands the encoded client path to join_path.
 */
#include "agent/client_paths.h"

#include "agent/engine/exceptions.h"
#include "agent/stored_names.h"

namespace {

constexpr auto npos = std::u16string_view::npos;

path_parts split_at_last_slash(std::u16string_view path) {
    // With no slash, e.g. "a.doc", the folder is empty and the whole input is the name; otherwise
    // "/d/a" gives "/d/" and "a".
    const std::size_t slash = path.rfind(u'/');
    if (slash == npos) return {{}, std::u16string(path)};
    return {std::u16string(path.substr(0, slash + 1)), std::u16string(path.substr(slash + 1))};
}

bool climbs(std::u16string_view path) {
    std::size_t start = 0;
    // The "<=" lets an empty last component after a trailing slash be checked too; start passes
    // size only after the final component. E.g. "/a/.." checks "", "a", then "..", which returns
    // true.
    while (start <= path.size()) {
        std::size_t end = path.find(u'/', start);
        if (end == npos) end = path.size();
        if (path.substr(start, end - start) == u"..") return true;
        start = end + 1;
    }
    return false;
}

}  // namespace

path_parts split_file_path(std::u16string_view path) { return split_at_last_slash(path); }

path_parts split_directory_path(std::u16string_view path) {
    // Only one slash is dropped, so "/" becomes "" and both parts come back empty.
    if (path.ends_with(u'/')) path.remove_suffix(1);
    return split_at_last_slash(path);
}

std::u16string join_path(std::u16string_view folder, std::u16string_view name) {
    while (folder.ends_with(u'/')) folder.remove_suffix(1);
    while (name.starts_with(u'/')) name.remove_prefix(1);
    std::u16string joined;
    joined.reserve(folder.size() + 1 + name.size());
    joined += folder;
    joined += u'/';
    joined += name;
    return joined;
}

std::u16string pool_path(std::u16string_view root, std::u16string_view client_path) {
    // A root of slashes only would put the pool on top of the live files.
    if (root.find_first_not_of(u'/') == npos) throw bf::cdp_error("The backup location of the pool is not known");
    if (climbs(client_path)) {
        throw bf::cdp_error("A path with a \"..\" component cannot name an item of the pool");
    }
    // join_path strips any leading slashes of the encoded path, so "/data" and "data" land at the
    // same place.
    return join_path(root, encode_client_path(client_path));
}
