#include "backupengine/stored_copy.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "backupengine/pool_naming.h"
#include "backupengine/retain_pruning.h"

namespace backupengine {

namespace {
constexpr std::size_t chunk_bytes = 4 * 1024 * 1024;

std::string parent_of(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

std::string base_of(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool copy_with_read_write(int from, int to, std::size_t limit, std::string& error) {
    static thread_local std::vector<char> buffer(1024 * 1024);
    std::size_t done = 0;
    while (done < limit) {
        ssize_t n = ::read(from, buffer.data(), std::min(buffer.size(), limit - done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = std::string("read: ") + std::strerror(errno);
            return false;
        }
        if (n == 0) break;
        for (ssize_t written = 0; written < n;) {
            ssize_t w = ::write(to, buffer.data() + written, static_cast<std::size_t>(n - written));
            if (w < 0 && errno == EINTR) continue;
            if (w < 0) {
                error = std::string("write: ") + std::strerror(errno);
                return false;
            }
            written += w;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// One chunk; returns bytes copied, 0 at end of file, -1 on failure.
ssize_t copy_chunk(int from, int to, std::size_t size, bool& kernel_copy, std::string& error) {
    if (kernel_copy) {
        for (;;) {
            ssize_t n = ::copy_file_range(from, nullptr, to, nullptr, size, 0);
            if (n >= 0) return n;
            if (errno == EINTR) continue;
            if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) {
                kernel_copy = false;
                break;
            }
            error = std::string("copy_file_range: ") + std::strerror(errno);
            return -1;
        }
    }
    off_t before = ::lseek(to, 0, SEEK_CUR);
    if (!copy_with_read_write(from, to, size, error)) return -1;
    return ::lseek(to, 0, SEEK_CUR) - before;
}
}  // namespace

bool same_content_stamp(const struct stat& client, const struct stat& stored) {
    // A pool on a file system with whole-second times keeps no nanoseconds.
    return client.st_size == stored.st_size && client.st_mtim.tv_sec == stored.st_mtim.tv_sec &&
           (client.st_mtim.tv_nsec == stored.st_mtim.tv_nsec || stored.st_mtim.tv_nsec == 0);
}

std::optional<std::string> write_temporary_copy(int source_fd, const struct stat& source,
                                                const std::string& destination,
                                                const copy_control& control, std::string& error,
                                                bool flush) {
    std::string folder = parent_of(destination);
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    std::string temporary = folder + "/" + temporary_name();
    int out = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0) {
        error = "cannot create " + temporary + ": " + std::strerror(errno);
        return std::nullopt;
    }
    auto fail = [&](std::string why) -> std::optional<std::string> {
        error = std::move(why);
        ::close(out);
        ::unlink(temporary.c_str());
        return std::nullopt;
    };
    if (::lseek(source_fd, 0, SEEK_SET) < 0) return fail("cannot rewind source");
    bool kernel_copy = true;
    for (;;) {
        if (control.should_stop && control.should_stop()) return fail("stopped");
        ssize_t n = copy_chunk(source_fd, out, chunk_bytes, kernel_copy, error);
        if (n < 0) return fail(error);
        if (n == 0) break;
        if (control.after_chunk) control.after_chunk(static_cast<std::size_t>(n));
    }
    ::fchmod(out, source.st_mode & 0777);
    struct timespec times[2] = {source.st_atim, source.st_mtim};
    if (::futimens(out, times) != 0) return fail(std::string("futimens: ") + std::strerror(errno));
    if (flush) {
        if (::fsync(out) != 0) return fail(std::string("fsync: ") + std::strerror(errno));
    } else {
        ::sync_file_range(out, 0, 0, SYNC_FILE_RANGE_WRITE);
    }
    if (::close(out) != 0) {
        ::unlink(temporary.c_str());
        error = std::string("close: ") + std::strerror(errno);
        return std::nullopt;
    }
    return temporary;
}

bool flush_to_disk(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ::fsync(fd) == 0;
    return ::close(fd) == 0 && ok;
}

std::string commit_copy(const std::string& temporary, const std::string& destination) {
    std::string version;
    struct stat current {};
    if (::lstat(destination.c_str(), &current) == 0 && S_ISREG(current.st_mode)) {
        version = parent_of(destination) + "/" +
                  version_name(base_of(destination), current.st_mtim.tv_sec);
        ::unlink(version.c_str());
        if (::link(destination.c_str(), version.c_str()) != 0 &&
            ::rename(destination.c_str(), version.c_str()) != 0)
            version.clear();
    }
    if (::rename(temporary.c_str(), destination.c_str()) != 0) {
        int saved = errno;
        ::unlink(temporary.c_str());
        throw std::filesystem::filesystem_error("cannot store copy", destination,
                                                std::error_code(saved, std::generic_category()));
    }
    return version;
}

std::string retire_current_copy(const std::string& destination) {
    struct stat current {};
    if (::lstat(destination.c_str(), &current) != 0 || !S_ISREG(current.st_mode)) return {};
    std::string version =
        parent_of(destination) + "/" + version_name(base_of(destination), current.st_mtim.tv_sec);
    if (::rename(destination.c_str(), version.c_str()) != 0) return {};
    return version;
}

std::string write_deletion_record(const std::string& destination, std::int64_t deleted_at) {
    std::string folder = parent_of(destination);
    std::string record = folder + "/" + deletion_record_name(base_of(destination), deleted_at);
    std::string temporary = folder + "/" + temporary_name();
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return {};
    struct timespec times[2] = {{deleted_at, 0}, {deleted_at, 0}};
    bool ok = ::futimens(fd, times) == 0 && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (!ok || ::rename(temporary.c_str(), record.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return {};
    }
    return record;
}

std::vector<removed_file> prune_versions(const std::string& destination, int keep) {
    std::vector<removed_file> removed;
    std::string folder = parent_of(destination);
    std::string name = base_of(destination);
    std::string prefix = name + "-FP";
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return removed;
    std::vector<stored_version> versions;
    std::vector<std::string> deletion_records;
    bool current_exists = false;
    while (dirent* entry = ::readdir(dir)) {
        std::string entry_name = entry->d_name;
        if (entry_name == name) current_exists = true;
        if (entry_name.compare(0, prefix.size(), prefix) != 0) continue;
        struct stat info {};
        if (::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(info.st_mode))
            continue;
        if (is_deletion_record(entry_name) &&
            client_name_of(entry_name, info.st_mtim.tv_sec) == name)
            deletion_records.push_back(entry_name);
        else if (is_version_of_mtime(entry_name, info.st_mtim.tv_sec) &&
                 client_name_of(entry_name, info.st_mtim.tv_sec) == name)
            versions.push_back({entry_name, info.st_mtim.tv_sec});
    }
    ::closedir(dir);
    auto remove = [&](const std::string& entry_name) {
        std::string path = folder + "/" + entry_name;
        struct stat info {};
        if (::lstat(path.c_str(), &info) == 0 && ::unlink(path.c_str()) == 0)
            removed.push_back({path, info.st_size});
    };
    auto pruned = versions_to_prune(versions, keep);
    for (const auto& entry_name : pruned) remove(entry_name);
    if (!current_exists && pruned.size() == versions.size())
        for (const auto& entry_name : deletion_records) remove(entry_name);
    return removed;
}

std::size_t remove_leftover_temporaries(const std::string& root) {
    std::size_t count = 0;
    std::error_code error;
    std::filesystem::recursive_directory_iterator it(
        root, std::filesystem::directory_options::skip_permission_denied, error);
    for (; !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        if (is_temporary_name(it->path().filename().string()) && it->is_regular_file(error) &&
            ::unlink(it->path().c_str()) == 0)
            ++count;
    }
    return count;
}

}  // namespace backupengine
