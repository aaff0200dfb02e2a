#pragma once
// The pool roots the engine made or accepted, recorded in the catalogue by path with
// their identity, and the check of a root at each use. A root that stops (or starts
// again) being usable is told once in the diagnostics.
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "backupengine/configuration_store.h"
#include "backupengine/pool_root_identity.h"

namespace backupengine {

class pool_root_registry {
  public:
    explicit pool_root_registry(configuration_store& catalogue) : catalogue_(catalogue) {}

    // Records `root` as it is now as the engine's pool; false when it is not a folder.
    bool accept(const std::string& root);

    // A root without a record (one made just now, or by an engine that kept no
    // records) is accepted when it carries the mark; true when it was accepted now.
    bool accept_if_unrecorded(const std::string& root);

    // Examines `root`, the `which` ("local", "remote") pool; a change from what was
    // last found is written to the diagnostics once. `became_ready` tells whether
    // this check found it usable again.
    pool_root_state check(const std::string& root, std::string_view which,
                          bool* became_ready = nullptr);

  private:
    std::optional<pool_root_record> record(const std::string& root);

    configuration_store& catalogue_;
    std::mutex mutex_;
    std::unordered_map<std::string, std::optional<pool_root_record>> records_;
    std::unordered_map<std::string, pool_root_state> last_found_;
};

}  // namespace backupengine
