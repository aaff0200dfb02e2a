#pragma once
// Servers for the engine's remote pool, run by the tests on 127.0.0.1: `rclone serve
// sftp` and `rclone serve webdav` over a folder of the test, with a user and password.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "backupengine/engine_fixture.h"

namespace backupengine::testing {

inline int unused_loopback_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

inline bool port_answers(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool open = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return open;
}

class rclone_server {
  public:
    // `protocol` is "sftp" or "webdav"; the pool lives in `root`/pool.
    rclone_server(std::string protocol, fs::path root, std::string user = "backup",
                  std::string password = "s3cret-Pw")
        : protocol_(std::move(protocol)),
          root_(std::move(root)),
          user_(std::move(user)),
          password_(std::move(password)),
          port_(unused_loopback_port()) {
        fs::create_directories(root_);
    }
    ~rclone_server() { stop(); }

    bool start() {
        pid_ = ::fork();
        if (pid_ == 0) {
            std::string address = "127.0.0.1:" + std::to_string(port_);
            int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, STDIN_FILENO);
            ::dup2(null, STDOUT_FILENO);
            ::dup2(null, STDERR_FILENO);
            ::execlp("rclone", "rclone", "serve", protocol_.c_str(), root_.c_str(), "--addr",
                     address.c_str(), "--user", user_.c_str(), "--pass", password_.c_str(),
                     static_cast<char*>(nullptr));
            ::_exit(127);
        }
        return eventually([&] { return port_answers(port_); }, 20s);
    }

    // Stops it at once, as a server that goes away mid-transfer.
    void stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
        eventually([&] { return !port_answers(port_); });
    }

    std::string address() const {
        return protocol_ + "://127.0.0.1:" + std::to_string(port_) +
               (protocol_ == "sftp" ? "/pool" : "/pool");
    }
    std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
    fs::path pool() const { return root_ / "pool"; }
    const std::string& user() const { return user_; }
    const std::string& password() const { return password_; }

  private:
    std::string protocol_;
    fs::path root_;
    std::string user_, password_;
    int port_;
    pid_t pid_ = -1;
};

// Every file below a folder with its content.
inline std::vector<std::pair<std::string, std::string>> files_below(const fs::path& folder) {
    std::vector<std::pair<std::string, std::string>> files;
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error))
        if (it->is_regular_file())
            files.emplace_back(fs::relative(it->path(), folder).string(), read_file(it->path()));
    return files;
}

}  // namespace backupengine::testing
