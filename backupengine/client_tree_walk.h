#pragma once
// The scanner's way through a protected folder: every folder is opened from its
// parent's descriptor (openat with O_NOFOLLOW) and listed through that descriptor
// (fdopendir), so no path text is resolved again and no symbolic link is followed.
#include <sys/stat.h>

#include <functional>
#include <string>

#include "backupengine/client_files.h"

namespace backupengine {

struct client_tree_visitor {
    // Whether a path is protected at all (the selection less its exclusions).
    std::function<bool(const std::string& path)> covers;
    // Folders never walked (the pools and the engine's state), known by what they are.
    std::function<bool(const struct stat& folder)> never_walked;
    // A folder was opened (before it is listed: a change from now on is noticed).
    std::function<void(const std::string& folder)> opened;
    // A folder was listed completely.
    std::function<void(const std::string& folder)> listed;
    // A regular file, with what fstatat saw.
    std::function<void(const std::string& path, const struct stat& info)> file;
    // A folder that could not be opened or looked into.
    std::function<void(const std::string& folder, const client_failure& failure)> unreadable;
    std::function<bool()> stopping;
};

// Walks `folder` (the protected folder `root` or a folder below it) and every
// protected folder below it. A folder gone or replaced by a link meanwhile is passed
// over; links found in a folder are never entered.
void walk_client_tree(const std::string& root, const std::string& folder,
                      const client_tree_visitor& visitor);

}  // namespace backupengine
