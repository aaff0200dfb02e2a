#pragma once
// Paths the engine could not protect, each with the reason. A failure is news (worth
// one log line) when the path fails for the first time or for another reason; the
// same failure found again by a retry or a rescan is not. It is forgotten once the
// path is protected or needs no protection any more.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace backupengine {

struct failed_item {
    std::string path;
    std::string reason;
    std::int64_t size = 0;
};

// The reason with every temporary's name left out: it differs on every try, so it
// would make the same failure look new each time.
std::string reason_without_temporary_names(std::string_view reason);

class failed_items {
  public:
    // Records the failure; true when it is news.
    bool note(const std::string& path, std::string_view reason, std::int64_t size = 0);
    // The path was protected, or needs no protection any more.
    void clear(const std::string& path);
    // Forgets the failures whose path `keep` refuses.
    void keep_only(const std::function<bool(const std::string& path)>& keep);

    // A round of checks: the failures `in_round` holds are forgotten at the end of the
    // round unless noted again meanwhile (what a full rescan no longer finds is gone).
    void begin_round(const std::function<bool(const std::string& path)>& in_round);
    void end_round();

    std::size_t count() const;
    std::int64_t bytes() const;
    // Ordered by path.
    std::vector<failed_item> list() const;

  private:
    struct failure {
        std::string reason;
        std::int64_t size = 0;
        bool unconfirmed = false;
    };
    mutable std::mutex mutex_;
    std::map<std::string, failure> failures_;
};

// The reply of the failed-items command: one element per failure,
// <failed-item queue="..." reason="..." path="..."/>, ordered by path and then by
// queue name.
std::string failed_items_reply(
    const std::vector<std::pair<std::string, const failed_items*>>& queues);

}  // namespace backupengine
