#pragma once
// The remote pool kept on a server (remote_store). A server may not keep a file's
// mtime, so every stored copy carries it in its name: "name-FP<mtime>", the newest
// being the current copy, and a deletion record "name-FP<time>deleted". Listings
// show them the way a folder pool names them (the current copy under the plain
// name), and every name the agent sends back is mapped to the stored one.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "backupengine/pool_listing.h"
#include "backupengine/remote_store.h"

namespace backupengine {

struct server_copy {
    std::int64_t mtime = 0;
    std::int64_t size = 0;
};

struct server_change {
    bool changed = false;
    std::string stored;                // relative to the pool root
    std::vector<std::string> removed;  // versions pruned
};

class server_pool {
  public:
    // `empty_file` is a local empty file (the content of deletion records).
    server_pool(std::unique_ptr<remote_store> store, std::string empty_file);

    remote_store& store() { return *store_; }

    // The client path's stored form relative to the root ("home/u/a.doc").
    static std::string relative_of(const std::string& client_path);

    // The current copy of a client file, nothing when none (or deleted).
    std::optional<server_copy> current(const std::string& client_path);
    // Uploads `local_copy` as the newest copy; nothing changes when the current copy
    // already has that mtime and size, unless `changed_within_second` (the caller knows
    // the file changed within that second): then the copy replaces it.
    // Keeps `keep` older versions (-1: all).
    server_change put_copy(const std::string& client_path, const std::string& local_copy,
                           const server_copy& stamp, int keep, bool changed_within_second = false);
    // Marks a client file deleted: its copy becomes a version.
    server_change record_deletion(const std::string& client_path, std::int64_t deleted_at,
                                  int keep);

    // The entries of a pool folder (relative, stored form) under the names a folder
    // pool gives them, ordered as the agent expects.
    std::vector<pool_entry> listing(const std::string& folder);

    enum class item_kind { none, file, folder };
    struct item {
        item_kind kind = item_kind::none;
        std::string stored;  // the file or folder on the server
        std::int64_t mtime = 0;
        std::int64_t size = 0;
    };
    // A listed name (relative, as the agent names it) resolved to what is stored.
    item resolve(const std::string& listed);
    // The current copies below a folder: (client-relative path, stored item).
    std::vector<std::pair<std::string, item>> current_copies_below(const std::string& folder);
    void remove(const item& what);

    pool_usage usage();
    // Forget what is known of the server's folders (it may have changed behind us).
    void forget();

  private:
    struct stored_name {
        std::string base;
        std::int64_t number = 0;
        bool deleted = false;
        std::string name;
        std::int64_t size = 0;
    };
    static std::optional<stored_name> parse(const remote_entry& entry);
    std::vector<remote_entry> entries_of(const std::string& folder);
    std::vector<stored_name> group_of(const std::string& folder, const std::string& base);
    void note_added(const std::string& folder, const remote_entry& entry);
    void note_removed(const std::string& folder, const std::string& name);
    std::vector<std::string> prune(const std::string& folder, const std::string& base, int keep);

    std::unique_ptr<remote_store> store_;
    std::string empty_file_;
    std::mutex mutex_;
    std::map<std::string, std::vector<remote_entry>> known_;
};

// The folder part and the name of a relative path ("" for a name at the root).
std::pair<std::string, std::string> split_relative(const std::string& path);

}  // namespace backupengine
