/*
 * Maps stored names whose base is longer than longest_direct_base to a short disk form and back.
 * disk_name_of builds the short form from a cut prefix and a hash. record_long_names writes a name
 * file holding the full base for each long component before anything is stored. wire_name_in reads
 * that file back and trusts it only when the full base maps to the same short form again.
 * disk_path_below applies the forward mapping to every component under a root.
 */
#include "backupengine/long_name_form.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>

#include "backupengine/pool_naming.h"
#include "backupengine/stored_copy.h"
#include "backupengine/stored_name_encoding.h"

namespace backupengine {

namespace {
constexpr std::string_view short_form_prefix = "~L";
constexpr std::size_t short_form_kept_bytes = 150;
constexpr std::size_t hash_digits = 16;
constexpr std::string_view name_file_prefix = ".fpsrv-name-";
constexpr std::string_view version_marker = "-FP";
// A name file is one stored base; anything bigger is not one of ours.
constexpr off_t longest_name_file = 64 * 1024;

// FNV-1a over the bytes, written as 16 lowercase hex digits, most significant first, zero-padded.
std::string hash_text(std::string_view text) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ULL;
    }
    constexpr std::string_view digits = "0123456789abcdef";
    std::string out(hash_digits, '0');
    for (std::size_t i = hash_digits; i-- > 0; hash >>= 4) out[i] = digits[hash & 0xf];
    return out;
}

bool is_lower_hex(std::string_view text) {
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

std::string joined(std::string_view folder, std::string_view name) {
    std::string path(folder);
    // An empty folder yields "/name"; a folder that already ends in '/' gets no second one.
    if (path.empty() || path.back() != '/') path += '/';
    path += name;
    return path;
}

std::optional<std::string> read_name_file(const std::string& path) {
    // O_NOFOLLOW refuses a symlink and O_NONBLOCK keeps a FIFO from blocking the open; only a
    // regular file fully read by one read() counts, and anything else reads as absent.
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat info {};
    std::optional<std::string> content;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= longest_name_file) {
        std::string text(static_cast<std::size_t>(info.st_size), '\0');
        ssize_t n = ::read(fd, text.data(), text.size());
        if (n == info.st_size) content = std::move(text);
    }
    ::close(fd);
    return content;
}

// Written beside its final name and linked there, so a name file is whole or absent
// and one that exists is never replaced.
bool write_name_file(const std::string& folder, const std::string& path, std::string_view base,
                     std::string& error) {
    std::string temporary = joined(folder, temporary_name());
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = "cannot write the name file " + path + ": " + std::strerror(errno);
        return false;
    }
    bool ok = ::write(fd, base.data(), base.size()) == static_cast<ssize_t>(base.size()) &&
              ::fsync(fd) == 0;
    int failure = ok ? 0 : errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        failure = errno;
    }
    // link() fails with EEXIST rather than replace an existing file, so a name file that exists is
    // never overwritten.
    if (ok && ::link(temporary.c_str(), path.c_str()) != 0) {
        ok = false;
        failure = errno;
    }
    ::unlink(temporary.c_str());
    if (ok) {
        flush_folder_of(path);
        return true;
    }
    // Another worker may have written the same name a moment ago: the caller reads it.
    if (failure == EEXIST) return true;
    error = "cannot write the name file " + path + ": " + std::strerror(failure);
    return false;
}

bool ensure_name_file(const std::string& folder, std::string_view wire_base,
                      std::string_view disk_base, std::string& error) {
    std::string path =
        joined(folder, std::string(name_file_prefix) +
                           std::string(disk_base.substr(disk_base.size() - hash_digits)));
    auto existing = read_name_file(path);
    if (!existing) {
        struct stat info {};
        // Something exists there but is not a readable name file, so no write is attempted over
        // it.
        if (::lstat(path.c_str(), &info) == 0) {
            error = "the name file " + path + " cannot be read";
            return false;
        }
        if (!write_name_file(folder, path, wire_base, error)) return false;
        existing = read_name_file(path);
    }
    // This also settles a race lost to another worker: the content it wrote decides.
    if (existing && *existing == wire_base) return true;
    error = "another long name has the same short form " + joined(folder, disk_base);
    return false;
}
}  // namespace

std::string disk_name_of(std::string_view wire_name) {
    std::size_t marker = wire_name.find(version_marker);
    std::string_view base = wire_name.substr(0, marker);
    // A base of exactly 225 bytes stays as it is; one of 226 takes the short form.
    if (base.size() <= longest_direct_base) return std::string(wire_name);
    std::size_t kept = short_form_kept_bytes;
    while (kept > 0 && (static_cast<unsigned char>(base[kept]) & 0xC0) == 0x80) --kept;
    std::string disk(short_form_prefix);
    disk += base.substr(0, kept);
    disk += '~';
    disk += hash_text(base);
    // For a 300-byte base followed by "-FP...", the result is "~L", 150 bytes, "~" and 16 digits
    // (169 bytes), then "-FP..." unchanged.
    if (marker != std::string_view::npos) disk += wire_name.substr(marker);
    return disk;
}

std::string disk_path_below(std::string_view root, std::string_view wire_path) {
    std::string base = without_trailing_slash(root);
    // Paths outside the root, and the root itself, come back unchanged; the root part is never
    // translated.
    if (!is_same_or_below(base, wire_path) || wire_path.size() == base.size())
        return std::string(wire_path);
    std::string disk = base == "/" ? std::string() : base;
    // With root "/pool/" and "/pool/a/b", base is "/pool" and start is 6, giving "/pool/" +
    // disk(a) + "/" + disk(b).
    std::size_t start = base == "/" ? 1 : base.size() + 1;
    for (;;) {
        std::size_t slash = wire_path.find('/', start);
        disk += '/';
        disk += disk_name_of(wire_path.substr(start, slash - start));
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return disk;
}

std::string wire_name_in(const std::string& folder, std::string_view disk_name) {
    if (!disk_name.starts_with(short_form_prefix)) return std::string(disk_name);
    std::size_t marker = disk_name.find(version_marker);
    std::string_view base = disk_name.substr(0, marker);
    // The shape check needs at least 19 bytes: "~L", then '~' and 16 lowercase hex digits at the
    // end.
    if (base.size() < short_form_prefix.size() + 1 + hash_digits ||
        base[base.size() - hash_digits - 1] != '~' ||
        !is_lower_hex(base.substr(base.size() - hash_digits)))
        return std::string(disk_name);
    auto wire_base =
        read_name_file(joined(folder, std::string(name_file_prefix) +
                                          std::string(base.substr(base.size() - hash_digits))));
    // Requiring the stored base to map back to this exact short form rejects a name file that does
    // not belong to this entry.
    if (!wire_base || disk_name_of(*wire_base) != base) return std::string(disk_name);
    std::string wire = *wire_base;
    if (marker != std::string_view::npos) wire += disk_name.substr(marker);
    return wire;
}

bool is_name_file(std::string_view name) {
    return name.size() == name_file_prefix.size() + hash_digits &&
           name.starts_with(name_file_prefix) && is_lower_hex(name.substr(name_file_prefix.size()));
}

bool record_long_names(std::string_view root, std::string_view client_path, std::string& error) {
    std::string folder = without_trailing_slash(root);
    std::size_t start = 0;
    while (start < client_path.size()) {
        std::size_t slash = client_path.find('/', start);
        if (slash == std::string_view::npos) slash = client_path.size();
        std::string_view component = client_path.substr(start, slash - start);
        start = slash + 1;
        // Leading, trailing and doubled slashes give empty components, which are skipped.
        if (component.empty()) continue;
        std::string wire = encode_client_name(component);
        std::string disk = disk_name_of(wire);
        // Only components whose disk name differs need a name file; the next component lives in
        // the folder named by this disk name.
        if (disk != wire && !ensure_name_file(folder, wire, disk, error)) return false;
        folder = joined(folder, disk);
    }
    return true;
}

}  // namespace backupengine
