#pragma once
// A pool root is used only while it is the folder the engine made or accepted: a
// folder carrying the engine's mark, of the identity (device, inode) recorded then,
// and not a symbolic link unless the engine accepted that very link. A drive that is
// not mounted, or a folder swapped for another (or for a link to a user's folder)
// while the engine was down, fails this and is never written, swept or purged.
#include <optional>
#include <string>
#include <string_view>

#include "backupengine/pool_confinement.h"

namespace backupengine {

enum class pool_root_state { ready, missing, not_the_pool, symbolic_link };

// What the engine records of a pool root when it makes or accepts it.
struct pool_root_record {
    file_identity folder;
    // Set when the root was accepted as a symbolic link: that link, by its own identity.
    std::optional<file_identity> link;
    bool operator==(const pool_root_record&) const = default;
};

// The record of `root` as it is now; nothing when it is not a folder (or a link to one).
std::optional<pool_root_record> record_of_pool_root(const std::string& root);

// Whether `root` is still the recorded folder and carries the mark (an lstat or two
// and the mark's: cheap enough for every use). No record: never ready.
pool_root_state examine_pool_root(const std::string& root, const pool_root_record* recorded);

// The status value: "ready", "missing", "not the engine's pool", "symbolic link".
std::string_view pool_root_state_text(pool_root_state state);

// Why the `which` ("local", "remote") pool at `root` is not used, in plain words.
std::string pool_root_problem(std::string_view which, const std::string& root,
                              pool_root_state state);

}  // namespace backupengine
