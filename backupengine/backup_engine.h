#pragma once
// The backup engine: keeps the configuration catalogue, protects the selected files
// into the local pool (and the remote pool when remote backup is on), and answers
// the engine commands.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "backupengine/command_decoding.h"
#include "backupengine/configuration_store.h"
#include "backupengine/failed_items.h"
#include "backupengine/folder_watcher.h"
#include "backupengine/password_store.h"
#include "backupengine/pool_confinement.h"
#include "backupengine/pool_listing.h"
#include "backupengine/pool_root_registry.h"
#include "backupengine/protection_selection.h"
#include "backupengine/replication_log.h"
#include "backupengine/server_connection.h"
#include "backupengine/stored_copy.h"
#include "backupengine/work_queue.h"

namespace backupengine {

struct engine_locations {
    std::filesystem::path state;  // $QUORVEX_HOME/engine

    std::filesystem::path database() const { return state / "configuration.db"; }
    std::filesystem::path local_pool() const { return state / "pool-local"; }
    std::filesystem::path remote_pool() const { return state / "pool-remote"; }
    std::filesystem::path replication_log() const { return state / "replication.log"; }
    std::filesystem::path password_file() const { return state / "passwordfile"; }
    std::filesystem::path temporaries() const { return state / "temporaries"; }
};

struct engine_options {
    int local_workers = 8;
    // As many as rclone copy runs transfers: a server answers each one with a delay.
    int remote_workers = 8;
    std::chrono::seconds rescan_interval{60};
};

// Result codes of error replies.
enum engine_result : int {
    result_unknown_command = 5100,
    result_busy = 5101,
    result_bad_attribute = 5102,
    result_path_refused = 5103,
    result_not_found = 5104,
    result_failed = 5105,
    result_target_unusable = 5110,
};

class backup_engine {
  public:
    // Opens (or creates, with the default configuration) the catalogue and pools.
    // Throws std::runtime_error when the state cannot be set up.
    backup_engine(engine_locations where, engine_options options = {});
    ~backup_engine();
    backup_engine(const backup_engine&) = delete;
    backup_engine& operator=(const backup_engine&) = delete;

    // Removes leftover temporaries, starts the workers and the watcher, and scans.
    void start();
    void stop();

    // The reply text for one decoded command element.
    std::string execute(std::string_view element_text);

  private:
    struct settings {
        std::string local_root;
        std::string remote_root;
        // The pools with their symbolic links resolved, and what is never protected
        // (pools and state) by identity, so no spelling of a path gets around it.
        std::string real_local_root;
        std::string real_remote_root;
        std::vector<std::string> real_never;
        std::vector<file_identity> never_ids;
        // The remote pool is on a server (rclone) rather than in a folder.
        bool remote_on_server = false;
        bool encrypted = false;
        bool remote_enabled = false;
        bool remote_paused = false;
        int local_keep = -1;
        int remote_keep = -1;
        std::string local_retain;
        std::string remote_retain;
        long local_kbs = -1;  // -1 unlimited, 0 paused
        long remote_kbs = -1;
        protection_selection selection;
        // The scheduled backup list, copied by a daily run instead of continuously.
        bool scheduled_enabled = false;
        protection_selection scheduled;

        bool copies(std::string_view path) const {
            return selection.covers(path) || (scheduled_enabled && scheduled.covers(path));
        }
        // The protected item a client path is read from (empty when none covers it).
        std::string root_of(std::string_view path) const;

        bool remote_usable() const;
        bool remote_active() const {
            return remote_enabled && (remote_usable() || remote_on_server);
        }
        bool never_protected(const struct stat& folder) const;
        bool never_protected(const std::string& path) const;
    };

    struct queue_state {
        const char* name;
        int priority;
        work_queue queue;
        std::mutex mutex;
        std::unordered_set<std::string> protected_paths;
        // Copies that could not be made; they stay pending until one succeeds.
        failed_items failed;
        std::string current_source;
        std::int64_t current_size = 0;
        std::string current_action;
        std::atomic<std::uint64_t> abort_generation{0};
        std::vector<std::thread> workers;

        queue_state(const char* n, int p) : name(n), priority(p) {}
        void mark(const std::string& path, bool is_protected);
        std::size_t protected_count();
        // True when the reason is new for that path (worth a log line).
        bool note_failure(const std::string& path, const std::string& reason, std::int64_t size);
        std::size_t failed_count();
        std::int64_t failed_bytes();
    };

    struct operation_state {
        std::mutex mutex;
        std::string status = "Idle";
        std::string source;
        std::string action;
        int priority = 0;
        std::int64_t done = 0;
        std::int64_t total = 0;

        // Running from now on, nothing of `total` done yet.
        void begin(const char* what, int what_priority, std::int64_t of_total) {
            std::lock_guard lock(mutex);
            status = "Running";
            action = what;
            priority = what_priority;
            done = 0;
            total = of_total;
        }
    };

    struct scan_request {
        bool full = false;
        std::vector<std::string> items;
        bool scheduled = false;
    };

    // Configuration.
    static void make_state_folder(const std::string& folder);
    void write_default_configuration();
    void refresh_settings();
    std::shared_ptr<const settings> current_settings() const;

    // Protection pipeline.
    void request_scan(scan_request request);
    void scanner_loop();
    void scan(const scan_request& request);
    void scan_item(const std::string& item, const settings& s,
                   const protection_selection& selection, bool watch);
    void scan_client_tree(const std::string& root, const std::string& folder, const settings& s,
                          const protection_selection& selection, bool watch);
    void run_scheduled_backup(const settings& s);
    void request_scheduled_if_due();
    void scan_for_deletions(const std::string& item, const settings& s);
    void check_client_file(const std::string& path, const struct stat& client, const settings& s);
    // A folder or protected item the scanner could not read: named once, until it changes.
    void scan_failed(const std::string& path, const std::string& reason);
    void local_worker();
    void remote_worker();
    // A local copy written but not yet flushed and put in place.
    struct pending_copy {
        std::string client;
        std::string stored;
        std::string temporary;
        struct stat source {};
        std::chrono::steady_clock::time_point started;
        std::shared_ptr<const settings> s;
    };
    // Deletions and files already in the pool are dealt with at once; a copy is
    // written and handed back, to be flushed together with others.
    std::optional<pending_copy> start_local_copy(const std::string& client,
                                                 const std::shared_ptr<const settings>& s);
    void finish_local_copies(std::vector<pending_copy>& copies);
    void replicate_remotely(const std::string& client, const settings& s);
    copy_control control_for(queue_state& queue, long settings::*kbs);
    void log_removed(const std::vector<removed_file>& removed, const std::string& client,
                     const std::string& retain);
    void copy_failed(queue_state& queue, const std::string& client, const std::string& stored,
                     const std::string& reason, std::int64_t size, const std::string& retain);
    // Names the agent cannot carry (not UTF-8): logged once, counted.
    bool skips_name(const std::string& client);
    bool watch_folder(const std::string& folder);

    // Commands.
    std::string execute_element(const command_element& command);
    std::string configure(const command_element& command);
    std::string database_reply();
    std::string status_reply();
    std::string thread_status(const command_element& command);
    std::string metric(const command_element& command);
    std::string dir(const command_element& command);
    std::string replicate(const command_element& command);
    std::string end_restore(const std::string& failure);
    std::string synchronize(const command_element& command);
    std::string pause(const command_element& command);
    std::string purge_file(const command_element& command);
    std::string tailfile(const command_element& command);
    std::string response(const command_element& command);
    std::string passwordfile(const command_element& command);
    std::string test_target(const command_element& command);
    std::string list_failed_items();

    // A pool path named by a command (wire names), checked to lie inside one of the
    // pools; `path` becomes the path on disk.
    bool resolve_pool_path(std::string& path, std::string& pool_root, std::string& error);
    std::string metric_element(const configuration_object& metric);
    pool_usage local_usage(bool fresh);
    pool_usage remote_usage(bool fresh);
    struct prompt {
        std::string banner, msg, object;
        int needs_user_name = 0;
        std::string kind;  // "encryption" or "server"
    };
    std::vector<prompt> pending_prompts();
    // The remote pool on a server (engine_server_pool.cpp).
    server_settings server_settings_of(const settings& s);
    std::shared_ptr<server_pool> server_pool_of(const settings& s, std::string& problem);
    void replicate_to_server(const std::string& client, const settings& s);
    // A copy that could not reach the server stays pending and is tried again;
    // `problem` (empty when the pool was not open) is why the transfer failed.
    void wait_for_server(const std::string& client, std::int64_t size, const std::string& problem);
    bool server_copy_matches(const std::string& client, const struct stat& local,
                             const settings& s);
    void scan_server_for_deletions(const std::string& item, const settings& s);
    // The pool-relative part of a path the agent names in the server pool.
    std::optional<std::string> server_relative(const settings& s, const std::string& path);
    std::string server_dir(const std::string& directory, const std::string& relative,
                           const settings& s);
    std::string restore_from_server(const std::string& relative, const std::string& destination,
                                    const settings& s,
                                    const std::function<bool(const std::string&)>& inside_engine);
    std::string purge_on_server(const std::string& relative, const settings& s);
    std::string test_server(const settings& s);
    // Why a new pass phrase is refused (the pool holds data made with another); empty
    // when it is taken.
    std::string pass_phrase_refusal(const std::string& pass_phrase);
    std::string dir_reply(const std::string& directory, const std::vector<pool_entry>& entries);
    std::int64_t local_pending_count();
    std::int64_t remote_pending_count();
    std::string check_pool_root(const std::string& action, const std::string& root);

    // Pool roots, used only while they are the folders the engine made or accepted.
    void make_default_pools();
    void record_pool_roots(bool first_start);
    // The state of `root` (the local or the remote pool of `s`), told once when it
    // changes; a pool found usable again is resolved afresh and scanned for what
    // waited for it (`became_ready` tells).
    pool_root_state pool_state(const settings& s, const std::string& root,
                               bool* became_ready = nullptr);
    // False when the pool at `root` cannot take the copy of `client`: the copy failed
    // with the reason and stays pending.
    bool pool_takes_copy(queue_state& queue, const settings& s, const std::string& root,
                         const std::string& client, const std::string& stored,
                         const std::string& retain);
    // The error reply for a command naming the pool at `root` while it is not usable.
    std::string unusable_pool_reply(const std::string& root);

    engine_locations where_;
    engine_options options_;
    configuration_store catalogue_;
    pool_root_registry pool_roots_{catalogue_};
    replication_log log_;
    password_store passwords_;

    mutable std::mutex settings_mutex_;
    std::shared_ptr<const settings> settings_;

    // Held briefly while names in a pool change; purge and restore take it whole.
    std::shared_mutex pool_names_;
    std::mutex long_operation_;

    queue_state local_{"Local", local_copy_priority};
    queue_state remote_{"Remote", remote_copy_priority};
    operation_state restore_;
    operation_state purge_;

    std::mutex scan_mutex_;
    std::condition_variable scan_wakeup_;
    std::vector<scan_request> scan_requests_;
    std::atomic<int> scans_outstanding_{0};
    std::atomic<bool> scanning_{false};
    std::atomic<bool> scheduled_running_{false};
    std::thread scanner_;
    std::unique_ptr<folder_watcher> watcher_;

    std::unique_ptr<server_connection> server_;
    // What was last put on the server per client file (mtime to the nanosecond, size):
    // names on the server carry whole seconds only.
    std::mutex server_stamps_mutex_;
    std::unordered_map<std::string, std::pair<struct timespec, std::int64_t>> server_stamps_;
    std::mutex usage_mutex_;
    std::chrono::steady_clock::time_point usage_time_{};
    std::chrono::steady_clock::time_point server_usage_time_{};
    // The server pool changed since it was last measured.
    std::atomic<bool> server_usage_stale_{false};
    pool_usage cached_local_usage_, cached_remote_usage_;

    std::mutex refresh_mutex_;
    std::mutex username_mutex_;
    std::string last_username_;
    std::atomic<std::int64_t> last_copy_time_{0};
    std::mutex skipped_mutex_;
    std::unordered_set<std::string> skipped_names_;
    std::atomic<std::int64_t> unwatched_folders_{0};
    // What the scanner could not read; copies that failed are kept by their queue.
    failed_items scan_failures_;
    // As last found by pool_state; the scan reads them instead of checking each file.
    std::atomic<bool> local_pool_ready_{true};
    std::atomic<bool> remote_pool_ready_{true};
    std::atomic<bool> stopping_{false};
    bool started_ = false;
};

}  // namespace backupengine
