#include "plugins/Backup/listing.h"

#include <charconv>
#include <optional>

namespace backup {

namespace {

// Reads "[L]number" at `pos`; advances `pos` past it.
std::optional<std::int64_t> read_number(std::string_view s, std::size_t& pos) {
    if (pos < s.size() && s[pos] == 'L') ++pos;
    std::int64_t value = 0;
    const char* first = s.data() + pos;
    const auto [end, ec] = std::from_chars(first, s.data() + s.size(), value);
    if (ec != std::errc() || end == first) return std::nullopt;
    pos += static_cast<std::size_t>(end - first);
    return value;
}

// The four numbers after a name, from `pos` (just past '",'); gives the position past ':'.
bool read_numbers(std::string_view s, std::size_t pos, std::int64_t out[4], std::size_t& next) {
    for (int i = 0; i < 4; ++i) {
        const auto n = read_number(s, pos);
        if (!n) return false;
        out[i] = *n;
        const char want = i == 3 ? ':' : ',';
        if (pos >= s.size() || s[pos] != want) return false;
        ++pos;
    }
    next = pos;
    return true;
}

// The rows write "%", '"' and ':' of a name as %25, %22 and %3A; anything else stands.
std::string decode_row_name(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (std::size_t i = 0; i < name.size(); ++i) {
        const std::string_view rest = name.substr(i, 3);
        if (rest == "%25" || rest == "%22" || rest == "%3A") {
            out += rest == "%25" ? '%' : rest == "%22" ? '"' : ':';
            i += 2;
        } else {
            out += name[i];
        }
    }
    return out;
}

}  // namespace

std::vector<PoolEntry> parse_listing(std::string_view text, bool* complete) {
    std::vector<PoolEntry> entries;
    std::size_t pos = 0;
    bool ok = true;
    while (pos < text.size()) {
        if (text[pos] != '"') {
            ok = false;
            break;
        }
        // Names may hold '",' themselves: take the first closing quote that is followed
        // by a well-formed number part.
        std::size_t close = pos + 1;
        std::int64_t numbers[4];
        std::size_t next = 0;
        bool found = false;
        while ((close = text.find("\",", close)) != std::string_view::npos) {
            if (read_numbers(text, close + 2, numbers, next)) {
                found = true;
                break;
            }
            ++close;
        }
        if (!found) {
            ok = false;
            break;
        }
        const std::string name = decode_row_name(text.substr(pos + 1, close - pos - 1));
        pos = next;
        const bool is_folder = numbers[0] == 0;
        const int version = static_cast<int>(numbers[1]);
        if (version > 0) {
            // The remote pool's row for a deleted file as a whole; its copies follow.
            entries.push_back({name, is_folder, true, {}});
            continue;
        }
        // A kind that sorts before "dir" is "deleted": the record of a deletion.
        const StoredVersion stored{version, numbers[2], numbers[3], numbers[0] < 0};
        if (name == "*" && !entries.empty()) {
            entries.back().versions.push_back(stored);
            continue;
        }
        entries.push_back({name, is_folder, false, {stored}});
    }
    if (complete) *complete = ok;
    return entries;
}

std::vector<EventEntry> parse_events(std::string_view text) {
    std::vector<EventEntry> events;
    std::size_t pos = 0;
    while (pos < text.size()) {
        EventEntry e;
        std::string* fields[4] = {&e.action, &e.priority, &e.source, &e.when};
        bool ok = true;
        for (int i = 0; i < 4 && ok; ++i) {
            if (pos >= text.size() || text[pos] != '"') {
                ok = false;
                break;
            }
            const std::string_view end = i == 3 ? "\";" : "\",";
            const std::size_t close = text.find(end, pos + 1);
            if (close == std::string_view::npos) {
                ok = false;
                break;
            }
            *fields[i] = std::string(text.substr(pos + 1, close - pos - 1));
            pos = close + 2;
        }
        if (!ok) break;
        events.push_back(std::move(e));
    }
    return events;
}

std::vector<std::string> split_list(std::string_view text) {
    std::vector<std::string> items;
    while (!text.empty()) {
        const std::size_t bar = text.find('|');
        const std::string_view item = text.substr(0, bar);
        if (!item.empty()) items.emplace_back(item);
        if (bar == std::string_view::npos) break;
        text.remove_prefix(bar + 1);
    }
    return items;
}

}  // namespace backup
