/*
 * Builds and takes apart the names the engine gives stored copies, and tests paths as text.
 * pool_path encodes a client path, joins it to the root and maps it through disk_path_below.
 * client_path_of walks the other way, reading each on-disk component's wire name within the folder
 * built so far. Versions and deletion records append "-FP" plus a number, and deletion records
 * also append "deleted". The classifiers look for the first "-FP" and a trailing "deleted".
 * temporary_name makes names of a fixed form that is_temporary_name accepts exactly.
 */
#include "backupengine/pool_naming.h"

#include <atomic>
#include <cstdio>
#include <random>

#include "backupengine/long_name_form.h"
#include "backupengine/stored_name_encoding.h"

namespace backupengine {

namespace {
constexpr std::string_view version_marker = "-FP";
constexpr std::string_view deleted_suffix = "deleted";
constexpr std::string_view temporary_prefix = ".fpsrv-tmp-";
constexpr std::string_view pool_mark_name = ".fpsrv-pool";

bool ends_with(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}
}  // namespace

// A lone "/" is kept: "/pool//" becomes "/pool", "/" stays "/", and "" stays "".
std::string without_trailing_slash(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    return std::string(path);
}

// Exactly one slash goes between root and client path. "/pool/" + "/home/u" gives "/pool/home/u".
// Root "/" + "home/u" adds no second slash, giving "/home/u". Client "/" strips to empty and gives
// just "/pool".
std::string join_path(std::string_view root, std::string_view client_path) {
    std::string result = without_trailing_slash(root);
    while (!client_path.empty() && client_path.front() == '/') client_path.remove_prefix(1);
    if (result != "/" || client_path.empty()) {
        if (!client_path.empty()) result += '/';
    }
    result += client_path;
    return result;
}

// The whole client path is encoded before joining, then the joined stored path goes to
// disk_path_below together with root.
std::string pool_path(std::string_view root, std::string_view client_path) {
    std::string stored = join_path(root, encode_client_path(client_path));
    return disk_path_below(root, stored);
}

// Returns empty unless pool_file lies strictly below root, so the root itself maps to "". Root "/"
// accepts any path.
std::string client_path_of(std::string_view root, std::string_view pool_file) {
    std::string base = without_trailing_slash(root);
    if (base != "/" && (pool_file.size() <= base.size() ||
                        pool_file.substr(0, base.size()) != base || pool_file[base.size()] != '/'))
        return {};
    std::string folder = base;
    std::string client;
    std::size_t start = base == "/" ? 1 : base.size() + 1;
    // The `<=` reads the segment after the last slash. Empty segments from doubled or trailing
    // slashes are skipped.
    while (start <= pool_file.size()) {
        std::size_t slash = pool_file.find('/', start);
        if (slash == std::string_view::npos) slash = pool_file.size();
        std::string_view disk = pool_file.substr(start, slash - start);
        start = slash + 1;
        if (disk.empty()) continue;
        std::string wire = wire_name_in(folder, disk);
        // Only the stored base is decoded. The "-FP..." tail of a version or deletion record is
        // appended verbatim after the decoded client name.
        std::string stored_base = stored_base_of(wire);
        client += '/';
        client += decode_stored_name(stored_base);
        client += wire.substr(stored_base.size());
        // The folder advances by the on-disk name, not the wire name, because wire_name_in needs
        // the real folder to find a long name's name file.
        folder = join_path(folder, disk);
    }
    return client;
}

// "a.doc" with 200 gives "a.doc-FP200". deletion_record_name with 500 gives "a.doc-FP500deleted".
std::string version_name(std::string_view name, std::int64_t mtime) {
    return std::string(name) + std::string(version_marker) + std::to_string(mtime);
}

std::string deletion_record_name(std::string_view name, std::int64_t deleted_at) {
    return version_name(name, deleted_at) + std::string(deleted_suffix);
}

// A name that is just "deleted", with no "-FP", is neither a deletion record nor a version; it
// counts as a current copy.
bool is_deletion_record(std::string_view name) {
    return name.find(version_marker) != std::string_view::npos && ends_with(name, deleted_suffix);
}

bool is_version_name(std::string_view name) {
    return name.find(version_marker) != std::string_view::npos && !ends_with(name, deleted_suffix);
}

// Without a marker, find returns npos and substr keeps the whole name. "a-FP1-FP2" gives "a".
std::string stored_base_of(std::string_view stored_name) {
    return std::string(stored_name.substr(0, stored_name.find(version_marker)));
}

std::string client_name_of(std::string_view wire_name) {
    return decode_stored_name(stored_base_of(wire_name));
}

bool is_current_copy_name(std::string_view stored_name) {
    return !is_engine_file_name(stored_name) &&
           stored_name.find(version_marker) == std::string_view::npos;
}

// 16 hex digits come from a per-thread generator seeded from random_device, and 4 more from a
// shared counter that wraps every 65536. That makes the 20 characters is_temporary_name expects;
// the 40-byte buffer holds them with room to spare.
std::string temporary_name() {
    static std::atomic<std::uint64_t> counter{0};
    thread_local std::mt19937_64 generator{std::random_device{}()};
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%016llx%04llx",
                  static_cast<unsigned long long>(generator()),
                  static_cast<unsigned long long>(counter++ & 0xffff));
    return std::string(temporary_prefix) + buffer;
}

// Only lowercase hex of exactly 20 characters is accepted. ".fpsrv-tmp-0123" is therefore a user's
// copy, not a temporary.
bool is_temporary_name(std::string_view name) {
    if (name.size() != temporary_prefix.size() + 20 ||
        name.substr(0, temporary_prefix.size()) != temporary_prefix)
        return false;
    for (char c : name.substr(temporary_prefix.size()))
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

bool is_engine_file_name(std::string_view name) {
    return is_temporary_name(name) || name == pool_mark_name || is_name_file(name);
}

// Splits on every "/", and the `<=` checks the final segment too. So "/a/.." and "." are caught,
// while empty segments pass.
bool has_dot_segment(std::string_view path) {
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        std::string_view segment = path.substr(start, end - start);
        if (segment == "." || segment == "..") return true;
        start = end + 1;
    }
    return false;
}

// The boundary check on the next character keeps "/q/poolside" from counting as below "/q/pool".
bool is_same_or_below(std::string_view folder, std::string_view path) {
    if (folder == "/") return !path.empty() && path.front() == '/';
    return path == folder || (path.size() > folder.size() && path.substr(0, folder.size()) == folder &&
                              path[folder.size()] == '/');
}

// Dot segments are checked on the untrimmed path. A trailing slash is trimmed from both sides, so
// "/q/pool/" counts as the root itself.
bool is_within(std::string_view root, std::string_view path) {
    if (path.empty() || path.front() != '/' || has_dot_segment(path)) return false;
    std::string base = without_trailing_slash(root);
    if (base.empty() || base.front() != '/') return false;
    return is_same_or_below(base, without_trailing_slash(path));
}

}  // namespace backupengine
