/*
 * Turns an engine event into a dashboard line: client_path_of recovers the client path from a pool
 * path or stored version name, and describe_event takes that path's base name and picks a phrase
 * from the event's action and priority.
 */
#include "plugins/Backup/event_sentences.h"

#include <cctype>

namespace backup {

std::string client_path_of(std::string path, const std::vector<std::string>& pool_roots) {
    for (std::string root : pool_roots) {
        while (root.size() > 1 && root.back() == '/') root.pop_back();
        // A root counts only when it is longer than "/" and the path continues with a slash after
        // it, and the first match ends the loop; with "/pool/" trimmed to "/pool",
        // "/pool/home/a.txt" becomes "/home/a.txt" but "/poolx/a" stays.
        if (root.size() > 1 && path.size() > root.size() &&
            path.compare(0, root.size(), root) == 0 && path[root.size()] == '/') {
            path.erase(0, root.size());
            break;
        }
    }
    // A version is "<name>-FP<digits>", a deletion record the same with "deleted".
    const std::size_t slash = path.find_last_of('/');
    const std::size_t fp = path.find("-FP", slash == std::string::npos ? 0 : slash + 1);
    if (fp != std::string::npos) {
        std::size_t end = fp + 3;
        while (end < path.size() && std::isdigit(static_cast<unsigned char>(path[end]))) ++end;
        const std::string rest = path.substr(end);
        // The ending goes only when at least one digit follows "-FP" in the base name and nothing
        // or "deleted" comes after them, so "a.txt-FP17deleted" gives "a.txt" while "a-FP" stays.
        if (end > fp + 3 && (rest.empty() || rest == "deleted")) path.erase(fp);
    }
    return path;
}

EventLine describe_event(const EventEntry& event, const std::vector<std::string>& pool_roots) {
    EventLine line;
    line.path = client_path_of(event.source, pool_roots);
    const std::size_t slash = line.path.find_last_of('/');
    line.name = slash == std::string::npos || slash + 1 == line.path.size()
                    ? line.path
                    : line.path.substr(slash + 1);
    line.when = event.when;
    // The engine's priorities: 5 local copies, 3 remote copies, 9 restores, 10 removals.
    if (event.action == "Copy") {
        line.what = event.priority == "3"   ? "Copied to the remote pool:"
                    : event.priority == "9" ? "Restored"
                                            : "Backed up";
    } else if (event.action == "Unlink") {
        line.what = "Older copy set aside or removed:";
    } else {
        line.what = "Worked on";
    }
    return line;
}

}  // namespace backup
