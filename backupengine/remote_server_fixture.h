#pragma once
// Servers for the engine's remote pool, run by the tests on 127.0.0.1.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "backupengine/engine_fixture.h"
#include "platform/process/testing/loopback_port.h"

namespace backupengine::testing {

using platform::process::testing::loopback_port_answers;
using platform::process::testing::unused_loopback_port;

// A server on 127.0.0.1 over a folder of the test: `rclone serve sftp` or `rclone
// serve webdav` with a user and password, or s3rver (npm) for the S3 kind, whose
// fixed access key pair is its user and password.
class loopback_server {
  public:
    // `protocol` is "sftp", "webdav" or "s3".
    loopback_server(std::string protocol, fs::path root, std::string user = "backup",
                    std::string password = "s3cret-Pw")
        : protocol_(std::move(protocol)),
          root_(std::move(root)),
          user_(is_s3() ? "S3RVER" : std::move(user)),
          password_(is_s3() ? "S3RVER" : std::move(password)),
          port_(unused_loopback_port()) {
        fs::create_directories(root_);
    }
    ~loopback_server() { stop(); }

    bool start() {
        std::string port = std::to_string(port_);
        std::string address = "127.0.0.1:" + port;
        pid_ = ::fork();
        if (pid_ == 0) {
            int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, STDIN_FILENO);
            ::dup2(null, STDOUT_FILENO);
            ::dup2(null, STDERR_FILENO);
            if (is_s3())
                ::execl(QUORVEX_S3RVER, QUORVEX_S3RVER, "--directory", root_.c_str(), "--address",
                        "127.0.0.1", "--port", port.c_str(), "--configure-bucket", bucket,
                        "--silent", static_cast<char*>(nullptr));
            else
                ::execlp("rclone", "rclone", "serve", protocol_.c_str(), root_.c_str(), "--addr",
                         address.c_str(), "--user", user_.c_str(), "--pass", password_.c_str(),
                         static_cast<char*>(nullptr));
            ::_exit(127);
        }
        return eventually([&] { return loopback_port_answers(port_); }, 20s);
    }

    // Stops it at once, as a server that goes away mid-transfer.
    void stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
        eventually([&] { return !loopback_port_answers(port_); });
    }

    // The location as the user gives it.
    std::string address() const {
        if (is_s3())
            return std::string("s3://") + bucket + "/pool?endpoint=http%3A%2F%2F127.0.0.1%3A" +
                   std::to_string(port_);
        return protocol_ + "://127.0.0.1:" + std::to_string(port_) + "/pool";
    }
    // What the credentials are filed under.
    std::string host() const { return is_s3() ? bucket : "127.0.0.1:" + std::to_string(port_); }
    const std::string& user() const { return user_; }
    const std::string& password() const { return password_; }

    // Every stored file of the pool, by its path in the pool, with its content, as
    // the server holds it (s3rver keeps each object beside files of its own).
    std::map<std::string, std::string> stored_files() const {
        std::map<std::string, std::string> stored;
        fs::path pool = is_s3() ? root_ / bucket / "pool" : root_ / "pool";
        const std::string object = "._S3rver_object";
        std::error_code error;
        for (fs::recursive_directory_iterator it(pool, error), end; !error && it != end;
             it.increment(error)) {
            // The server renames and removes files while this walks: no call here may
            // need a file to still be there.
            std::error_code gone;
            if (!it->is_regular_file(gone)) continue;
            std::string path = it->path().lexically_relative(pool).string();
            if (is_s3()) {
                if (path.size() <= object.size() ||
                    path.compare(path.size() - object.size(), object.size(), object) != 0)
                    continue;
                path.resize(path.size() - object.size());
            }
            stored[path] = read_file(it->path());
        }
        return stored;
    }

  private:
    static constexpr const char* bucket = "backups";
    bool is_s3() const { return protocol_ == "s3"; }

    std::string protocol_;
    fs::path root_;
    std::string user_, password_;
    int port_;
    pid_t pid_ = -1;
};

}  // namespace backupengine::testing
