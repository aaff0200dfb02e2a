#pragma once
// Notices changes below watched folders through inotify. Folders are watched one
// by one (inotify is not recursive); the scanner adds each folder it walks.
#include <sys/types.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

namespace backupengine {

class folder_watcher {
  public:
    struct callbacks {
        // A file below a watched folder was written, moved, touched or removed.
        std::function<void(const std::string& path)> file_changed;
        // A folder appeared, disappeared or was moved; it needs a scan.
        std::function<void(const std::string& path)> folder_changed;
        // Events were lost; everything needs a scan.
        std::function<void()> overflow;
    };

    explicit folder_watcher(callbacks handlers);
    ~folder_watcher();
    folder_watcher(const folder_watcher&) = delete;
    folder_watcher& operator=(const folder_watcher&) = delete;

    // False when the folder cannot be watched (gone, or the watch limit reached).
    bool watch(const std::string& folder);

  private:
    void run();
    void dispatch(char* events, ssize_t length);

    callbacks handlers_;
    int fd_ = -1;
    int wake_[2] = {-1, -1};
    mutable std::mutex mutex_;
    std::unordered_map<int, std::string> folders_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace backupengine
