#pragma once
// Reading the user's files without leaving what the user chose. A client path is
// followed down from its protected item one name at a time through descriptors
// (openat with O_NOFOLLOW), so no symbolic link below the protected item is ever
// followed: a folder swapped for a link between a scan and a copy leads nowhere.
// Links above the protected item are the user's own choice and are followed.
#include <sys/stat.h>

#include <string>
#include <string_view>

namespace backupengine {

// Why a client path could not be opened or looked at.
struct client_failure {
    int error = 0;            // errno of the step that failed
    bool on_the_way = false;  // a folder above the entry failed, not the entry itself
};

// The protected folder `root`, opened for listing. ELOOP when `root` itself is a
// symbolic link, ENOTDIR when it is something else that is not a folder.
int open_protected_folder(const std::string& root, client_failure& failure);

// `folder`, the protected folder `root` or a folder below it, opened for listing.
// ENOTDIR when it or a folder on its way is a link or not a folder; EINVAL when it is
// not below `root` or a name in it is empty, "." or "..".
int open_client_folder(const std::string& root, const std::string& folder, client_failure& failure);

// `path`, a file below the protected folder `root` or the protected file `root`
// itself, opened for reading: never blocks on a FIFO, never takes a terminal. A link
// at the entry gives ELOOP and anything else that is not a regular file EINVAL, both
// without opening it. `info` is the open file's.
int open_client_file(const std::string& root, const std::string& path, struct stat& info,
                     client_failure& failure);

// What the entry at `path` is, a link not followed, reached the same way.
bool look_at_client_entry(const std::string& root, const std::string& path, struct stat& info,
                          client_failure& failure);

// The entry is not there any more: it is gone, or a folder on its way is gone or was
// replaced by a file or a link. With no root (the path left the selection) the path
// is looked at as it is.
bool client_entry_gone(const std::string& root, const std::string& path);

// Plain words for a failure; `what` is "file" or "folder".
std::string client_failure_reason(const client_failure& failure, std::string_view what);

}  // namespace backupengine
