#pragma once
// The remote pool on a server, reached through the engine's rclone daemon.
#include <string>
#include <vector>

#include "backupengine/rclone_daemon.h"
#include "backupengine/remote_store.h"

namespace backupengine {

class rclone_remote_store : public remote_store {
  public:
    // `fs` is the connection string of the pool's root; `shown` names the place in
    // messages; every text in `secrets` is cut out of them. `whole_uploads`: the
    // server shows an upload under its name only once it is complete (S3), so none
    // needs a temporary name first.
    rclone_remote_store(rclone_daemon& daemon, std::string fs, std::string shown,
                        std::vector<std::string> secrets, bool whole_uploads = false);

    void put(const std::string& local_file, const std::string& stored) override;
    void move(const std::string& from, const std::string& to) override;
    void remove(const std::string& stored) override;
    void purge(const std::string& folder) override;
    std::vector<remote_entry> list(const std::string& folder) override;
    std::vector<remote_entry> list_all(const std::string& folder) override;
    void fetch(const std::string& stored, const std::string& local_file,
               std::int64_t bytes) override;
    remote_space space() override;
    void probe() override;

  private:
    nlohmann::json call(const std::string& method, const nlohmann::json& input,
                        std::chrono::seconds limit = std::chrono::seconds(60));
    std::vector<remote_entry> listing(const std::string& folder, bool recurse);

    rclone_daemon& daemon_;
    std::string fs_;
    std::string shown_;
    std::vector<std::string> secrets_;
    bool whole_uploads_;
};

// Why a call failed, from rclone's error text.
remote_problem classify_rclone_error(const std::string& text);

}  // namespace backupengine
