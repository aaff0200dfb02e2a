/*
 * Keeps, for each root path, the pool identity stored in the catalogue and a cached copy of it,
 * and reports each change in a root's examined state once to the diagnostics. record reads through
 * the cache, accept writes a fresh record to both the catalogue and the cache, and check examines
 * a root against its record under the mutex, comparing the result with the state it last found.
 */
#include "backupengine/pool_root_registry.h"

#include <cstdlib>

#include "backupengine/diagnostic_log.h"

namespace backupengine {

namespace {
// Catalogue objects of this kind are the engine's own: no command names them.
constexpr std::string_view record_kind = "pool-root";

std::string number(unsigned long long value) { return std::to_string(value); }

// A missing key reads as "0"; text that is not a number also gives 0 through strtoull.
unsigned long long number_of(const configuration_object& object, std::string_view key) {
    return std::strtoull(object.value_or(key, "0").c_str(), nullptr, 10);
}
}  // namespace

// Callers hold mutex_. A catalogue miss is cached too, as an empty optional, so an unrecorded root
// is looked up in the catalogue only once until accept stores a record.
std::optional<pool_root_record> pool_root_registry::record(const std::string& root) {
    if (auto known = records_.find(root); known != records_.end()) return known->second;
    std::optional<pool_root_record> found;
    if (auto object = catalogue_.object(record_kind, root)) {
        pool_root_record stored;
        stored.folder = {static_cast<dev_t>(number_of(*object, "device")),
                         static_cast<ino_t>(number_of(*object, "inode"))};
        // An empty link.inode means the record has no link; accept writes empty text for a root
        // that is not a link.
        if (!object->value_or("link.inode", "").empty())
            stored.link = file_identity{static_cast<dev_t>(number_of(*object, "link.device")),
                                        static_cast<ino_t>(number_of(*object, "link.inode"))};
        found = stored;
    }
    records_[root] = found;
    return found;
}

bool pool_root_registry::accept(const std::string& root) {
    auto now = record_of_pool_root(root);
    if (!now) return false;
    // Every attribute written, so that nothing of an earlier record stays.
    attribute_list attributes = {{"device", number(now->folder.device)},
                                 {"inode", number(now->folder.inode)},
                                 {"link.device", now->link ? number(now->link->device) : ""},
                                 {"link.inode", now->link ? number(now->link->inode) : ""}};
    // The root is examined before the lock is taken; only the catalogue write and the cache update
    // are guarded.
    std::lock_guard lock(mutex_);
    catalogue_.update(record_kind, root, attributes);
    records_[root] = now;
    return true;
}

bool pool_root_registry::accept_if_unrecorded(const std::string& root) {
    {
        std::lock_guard lock(mutex_);
        if (record(root)) return false;
    }
    // The lock is released before accept, which takes the same std::mutex again and would deadlock
    // if it were still held.
    return carries_pool_mark(root) && accept(root);
}

pool_root_state pool_root_registry::check(const std::string& root, std::string_view which,
                                          bool* became_ready) {
    std::lock_guard lock(mutex_);
    auto recorded = record(root);
    pool_root_state state = examine_pool_root(root, recorded ? &*recorded : nullptr);
    // A root seen for the first time is taken as having been ready, so a first check that finds a
    // problem reports it and a first check that finds it ready stays silent.
    auto last = last_found_.try_emplace(root, pool_root_state::ready).first;
    // True only on a change into ready: missing then ready gives true, ready then ready gives
    // false.
    if (became_ready) *became_ready = last->second != state && state == pool_root_state::ready;
    if (last->second != state) {
        if (state == pool_root_state::ready)
            diagnostic("the " + std::string(which) + " pool is ready again: " + root);
        else
            diagnostic(pool_root_problem(which, root, state) +
                       "; nothing is written there until it is back");
        last->second = state;
    }
    return state;
}

}  // namespace backupengine
