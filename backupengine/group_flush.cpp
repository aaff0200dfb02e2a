/*
 * Makes a list of files durable with one syncfs per file system. Each file's data is written back
 * and waited on with sync_file_range, and one open descriptor per device is kept. A failed syncfs
 * then marks every file on that device that had succeeded so far, and outcomes stay indexed like
 * the input.
 */
#include "backupengine/group_flush.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace backupengine {

namespace {
std::string errno_text(const char* what) { return std::string(what) + ": " + std::strerror(errno); }
}  // namespace

std::vector<flush_outcome> flush_together(const std::vector<std::string>& files) {
    std::vector<flush_outcome> outcomes(files.size());
    std::vector<dev_t> devices(files.size());
    // One open file per file system, for its syncfs.
    std::vector<std::pair<dev_t, int>> file_systems;
    for (std::size_t i = 0; i < files.size(); ++i) {
        int fd = ::open(files[i].c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        struct stat info {};
        // A missing file or a symlink, refused by O_NOFOLLOW, fails only its own outcome.
        if (fd < 0 || ::fstat(fd, &info) != 0) {
            outcomes[i].error = errno_text("cannot open the copy to flush it");
            if (fd >= 0) ::close(fd);
            continue;
        }
        devices[i] = info.st_dev;
        // Waiting here reports this file's write errors (those syncfs may not tell
        // this caller once another has seen them) without a journal commit each.
        if (::sync_file_range(fd, 0, 0,
                              SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE |
                                  SYNC_FILE_RANGE_WAIT_AFTER) != 0) {
            outcomes[i].error = errno_text("cannot write the copy");
            ::close(fd);
            continue;
        }
        // durable is provisional until the syncfs of its file system succeeds.
        outcomes[i].durable = true;
        bool known = false;
        // For files a and b on one device and c on another, the descriptors of a and c are kept
        // and b's is closed: two syncfs calls.
        for (const auto& [device, open_fd] : file_systems) known = known || device == info.st_dev;
        if (known)
            ::close(fd);
        else
            file_systems.emplace_back(info.st_dev, fd);
    }
    for (const auto& [device, fd] : file_systems) {
        if (::syncfs(fd) != 0) {
            std::string error = errno_text("cannot flush the file system");
            // Files that already failed keep their own error; their devices entry is never
            // compared, since they are not durable.
            for (std::size_t i = 0; i < files.size(); ++i)
                if (outcomes[i].durable && devices[i] == device) outcomes[i] = {false, error};
        }
        ::close(fd);
    }
    return outcomes;
}

}  // namespace backupengine
