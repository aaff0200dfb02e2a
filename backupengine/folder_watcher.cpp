/*
 * Watches folders through one inotify descriptor that a background thread reads, and turns raw
 * events into three callbacks: a changed file path, a folder that needs a scan, or lost events.
 * watch() records each watch descriptor with its folder in folders_ under mutex_, and dispatch()
 * reads that map on the worker thread to build full paths. The destructor sets stopping_, wakes
 * the thread with a byte on the wake pipe, and closes the descriptors only after joining it.
 */
#include "backupengine/folder_watcher.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <vector>

namespace backupengine {

namespace {
constexpr uint32_t watch_mask = IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE |
                                IN_DELETE | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
}

folder_watcher::folder_watcher(callbacks handlers) : handlers_(std::move(handlers)) {
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    // Without a wake pipe both ends stay -1; run() then polls inotify alone and sees stopping_
    // only at its 500 ms timeout.
    if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) wake_[0] = wake_[1] = -1;
    // The thread starts last, once fd_ and wake_ hold their final values, because run() reads them
    // without a lock.
    thread_ = std::thread([this] { run(); });
}

folder_watcher::~folder_watcher() {
    stopping_ = true;
    if (wake_[1] >= 0) {
        char byte = 1;
        [[maybe_unused]] auto ignored = ::write(wake_[1], &byte, 1);
    }
    thread_.join();
    // Descriptors are closed only after join(), so run() never polls or reads a closed one.
    if (fd_ >= 0) ::close(fd_);
    for (int end : wake_)
        if (end >= 0) ::close(end);
}

bool folder_watcher::watch(const std::string& folder) {
    if (fd_ < 0) return false;
    // The watch is added outside the lock; inotify returns the existing descriptor when the same
    // folder is watched again, so the map entry then takes the newer path.
    int wd = ::inotify_add_watch(fd_, folder.c_str(), watch_mask);
    if (wd < 0) return false;
    std::lock_guard lock(mutex_);
    folders_[wd] = folder;
    return true;
}

void folder_watcher::run() {
    if (fd_ < 0) return;
    std::vector<char> buffer(64 * 1024);
    while (!stopping_) {
        pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (::poll(fds, wake_[0] >= 0 ? 2 : 1, 500) <= 0) continue;
        if (stopping_) break;
        ssize_t length = ::read(fd_, buffer.data(), buffer.size());
        if (length <= 0) continue;
        try {
            // Any exception from a callback abandons the rest of this batch and is reported as an
            // overflow, which asks for a full scan; that handler's own exceptions are swallowed so
            // the thread keeps running.
            dispatch(buffer.data(), length);
        } catch (...) {
            // A lost event is made good by the periodic rescan; the watcher goes on.
            if (handlers_.overflow) {
                try {
                    handlers_.overflow();
                } catch (...) {
                }
            }
        }
    }
}

void folder_watcher::dispatch(char* events, ssize_t length) {
    {
        char* buffer_start = events;
        for (char* at = buffer_start; at < buffer_start + length;) {
            auto* event = reinterpret_cast<inotify_event*>(at);
            // Each record is a fixed header followed by len name bytes, so the next record starts
            // there; the cursor moves first so that every continue below advances.
            at += sizeof(inotify_event) + event->len;
            if (event->mask & IN_Q_OVERFLOW) {
                if (handlers_.overflow) handlers_.overflow();
                continue;
            }
            std::string folder;
            {
                std::lock_guard lock(mutex_);
                auto it = folders_.find(event->wd);
                if (it == folders_.end()) continue;
                folder = it->second;
                // The kernel sends IN_IGNORED once a watch is gone, so its map entry is dropped.
                if (event->mask & IN_IGNORED) {
                    folders_.erase(it);
                    continue;
                }
            }
            // Callbacks run after the lock is released, so a handler may call watch() without
            // deadlocking.
            if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF)) {
                if (handlers_.folder_changed) handlers_.folder_changed(folder);
                continue;
            }
            if (event->len == 0) continue;
            std::string path = folder;
            // For the root folder, "/" plus "etc" gives "/etc", not "//etc".
            if (path != "/") path += '/';
            path += event->name;
            // Files are reported on IN_CLOSE_WRITE rather than IN_CREATE, so a new file counts
            // once it is written and closed; attribute changes of a subfolder are not reported.
            if (event->mask & IN_ISDIR) {
                if ((event->mask & (IN_CREATE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE)) &&
                    handlers_.folder_changed)
                    handlers_.folder_changed(path);
            } else if ((event->mask &
                        (IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE | IN_ATTRIB)) &&
                       handlers_.file_changed) {
                handlers_.file_changed(path);
            }
        }
    }
}

}  // namespace backupengine
