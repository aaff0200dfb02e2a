// The engine's use of its pool roots: made at the first start, recorded, and checked
// at every use, so that a pool whose drive is not mounted or whose folder was
// swapped for another is reported and left alone, and used again once it is back.
#include <sys/stat.h>

#include "backupengine/backup_engine.h"
#include "backupengine/diagnostic_log.h"
#include "backupengine/reply_element.h"

namespace backupengine {

void backup_engine::make_default_pools() {
    std::string error;
    if (!make_pool_root(where_.local_pool().string(), error) ||
        !make_pool_root(where_.remote_pool().string(), error))
        throw std::runtime_error(error);
}

void backup_engine::record_pool_roots(bool first_start) {
    auto s = current_settings();
    std::vector<std::string> roots = {s->local_root};
    if (s->remote_usable()) roots.push_back(s->remote_root);
    // Pools made just now, or kept by an engine that recorded nothing: their mark
    // says they are the engine's.
    for (const auto& root : roots)
        if (pool_roots_.accept_if_unrecorded(root) && !first_start)
            diagnostic("recorded the marked folder " + root + " as the engine's pool");
}

pool_root_state backup_engine::pool_state(const settings& s, const std::string& root,
                                          bool* became_ready) {
    bool local = root == s.local_root;
    bool back = false;
    auto state = pool_roots_.check(root, local ? "local" : "remote", &back);
    (local ? local_pool_ready_ : remote_pool_ready_) = state == pool_root_state::ready;
    if (became_ready) *became_ready = back;
    if (back) {
        // Where its path leads was taken while something else stood in its place.
        refresh_settings();
        // What waited for the pool is found again by a scan.
        if (started_) request_scan({true, {}});
    }
    return state;
}

bool backup_engine::pool_takes_copy(queue_state& queue, const settings& s, const std::string& root,
                                    const std::string& client, const std::string& stored,
                                    const std::string& retain) {
    bool back = false;
    auto state = pool_state(s, root, &back);
    // Just back: `s` may still lead where the pool's place led meanwhile; the scan
    // that follows takes this copy up again.
    if (back) return false;
    if (state == pool_root_state::ready) return true;
    // A deletion waits for the scan that follows the pool's return.
    struct stat source {};
    if (::lstat(client.c_str(), &source) != 0) return false;
    copy_failed(queue, client, stored,
                pool_root_problem(root == s.local_root ? "local" : "remote", root, state),
                source.st_size, retain);
    return false;
}

std::string backup_engine::unusable_pool_reply(const std::string& root) {
    auto s = current_settings();
    auto state = pool_state(*s, root);
    if (state == pool_root_state::ready) return {};
    bool local = root == s->local_root;
    return error_reply(local ? result_path_refused : result_target_unusable,
                       pool_root_problem(local ? "local" : "remote", root, state));
}

}  // namespace backupengine
