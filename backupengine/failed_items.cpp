/*
 * Keeps failures in a map keyed by path, sorted and guarded by one mutex. note compares reasons
 * only after temporary names are replaced, so a retry that differs only in its temporary is not
 * news. A round marks entries as unconfirmed at its start, note confirms them again, and the
 * round's end drops whatever is still unconfirmed. failed_items_reply merges several queues' lists
 * into one reply sorted by path.
 */
#include "backupengine/failed_items.h"

#include <algorithm>
#include <tuple>

#include "backupengine/pool_naming.h"
#include "backupengine/reply_element.h"

namespace backupengine {

std::string reason_without_temporary_names(std::string_view reason) {
    constexpr std::string_view prefix = ".fpsrv-tmp-";
    // A temporary's name is the prefix followed by 20 characters; whether a candidate has that
    // form is left to is_temporary_name.
    constexpr std::size_t name_size = prefix.size() + 20;
    std::string text(reason);
    // After a replacement the search resumes past the replacement text; after a non-match it skips
    // only the prefix, so text right after it is still searched.
    for (std::size_t at = text.find(prefix); at != std::string::npos; at = text.find(prefix, at)) {
        if (!is_temporary_name(std::string_view(text).substr(at, name_size))) {
            at += prefix.size();
            continue;
        }
        // The folder before the name goes too: "cannot create /p/q/.fpsrv-tmp-..." reads
        // "cannot create a temporary copy". A path starts at the last " /" before it.
        std::size_t start = at;
        // Example: in "cannot create /p q/r/.fpsrv-tmp-...", the last " /" before the name starts
        // "/p q/r/", so the whole path is replaced. With no " /", the text is replaced from its
        // start if it begins with '/'; otherwise only the name is replaced.
        if (at > 0 && text[at - 1] == '/') {
            std::size_t space = text.rfind(" /", at - 1);
            start = space != std::string::npos ? space + 1 : text.front() == '/' ? 0 : at;
        }
        constexpr std::string_view replacement = "a temporary copy";
        text.replace(start, at + name_size - start, replacement);
        at = start + replacement.size();
    }
    return text;
}

bool failed_items::note(const std::string& path, std::string_view reason, std::int64_t size) {
    std::string plain = reason_without_temporary_names(reason);
    std::lock_guard lock(mutex_);
    // A new entry is news. Every note stores unconfirmed as false, which is how a note during a
    // round keeps its entry.
    auto [it, added] = failures_.try_emplace(path, failure{plain, size, false});
    if (added) return true;
    // Only a different reason is news; the size and reason are overwritten either way.
    bool news = it->second.reason != plain;
    it->second = {std::move(plain), size, false};
    return news;
}

void failed_items::clear(const std::string& path) {
    std::lock_guard lock(mutex_);
    failures_.erase(path);
}

void failed_items::keep_only(const std::function<bool(const std::string& path)>& keep) {
    std::lock_guard lock(mutex_);
    std::erase_if(failures_, [&](const auto& entry) { return !keep(entry.first); });
}

void failed_items::begin_round(const std::function<bool(const std::string& path)>& in_round) {
    std::lock_guard lock(mutex_);
    // Entries outside the round are set to false, so a mark left over from an earlier round never
    // removes them.
    for (auto& [path, failure] : failures_) failure.unconfirmed = in_round(path);
}

void failed_items::end_round() {
    std::lock_guard lock(mutex_);
    std::erase_if(failures_, [](const auto& entry) { return entry.second.unconfirmed; });
}

std::size_t failed_items::count() const {
    std::lock_guard lock(mutex_);
    return failures_.size();
}

std::int64_t failed_items::bytes() const {
    std::lock_guard lock(mutex_);
    std::int64_t total = 0;
    for (const auto& [path, failure] : failures_) total += failure.size;
    return total;
}

std::vector<failed_item> failed_items::list() const {
    std::lock_guard lock(mutex_);
    std::vector<failed_item> items;
    items.reserve(failures_.size());
    for (const auto& [path, failure] : failures_)
        items.push_back({path, failure.reason, failure.size});
    return items;
}

std::string failed_items_reply(
    const std::vector<std::pair<std::string, const failed_items*>>& queues) {
    std::vector<std::pair<std::string, failed_item>> all;
    for (const auto& [queue, failures] : queues)
        for (auto& item : failures->list()) all.emplace_back(queue, std::move(item));
    // Sorted by path, then by queue name, so one path failing in several queues gives adjacent
    // elements.
    std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) {
        return std::tie(a.second.path, a.first) < std::tie(b.second.path, b.first);
    });
    std::string reply;
    for (const auto& [queue, item] : all)
        // Free text last: whatever a path holds, the fixed attribute comes first.
        reply += reply_element("failed-item")
                     .add("queue", queue)
                     .add("reason", item.reason)
                     .add("path", item.path)
                     .text();
    return reply;
}

}  // namespace backupengine
