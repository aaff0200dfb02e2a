/*
 * Walks the path one "/"-separated segment at a time, dropping empty and "." segments, refusing
 * "..", and joining the rest with single slashes after an optional leading one.
 */
#include "agent/item_path.h"

#include "agent/engine/exceptions.h"

std::u16string normalised_item_path(std::u16string_view path) {
    std::u16string out;
    if (!path.empty() && path.front() == u'/') out += u'/';
    bool names_folder = false;
    std::size_t start = 0;
    // "<=" lets a trailing "/" yield one final empty segment, so "/data/sub/" ends with
    // names_folder set.
    while (start <= path.size()) {
        std::size_t end = path.find(u'/', start);
        if (end == std::u16string_view::npos) end = path.size();
        const std::u16string_view segment = path.substr(start, end - start);
        start = end + 1;
        names_folder = segment.empty() || segment == u".";
        if (names_folder) continue;
        if (segment == u"..") {
            throw bf::invalid_command("A path with a \"..\" segment is refused");
        }
        if (!out.empty() && out.back() != u'/') out += u'/';
        out += segment;
    }
    // Only the last segment's kind counts. The back() check keeps "/." from giving "//", and "."
    // alone leaves the text empty.
    if (names_folder && !out.empty() && out.back() != u'/') out += u'/';
    return out;
}
