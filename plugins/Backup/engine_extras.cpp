/*
 * Pulls attribute values out of engine replies by plain text search rather than an XML parser.
 * Each value makes a UTF-8 to UTF-16 round trip through bf::decode_attribute_value, so escaped
 * characters come back decoded.
 */
#include "plugins/Backup/engine_extras.h"

#include "agent/engine/attribute_escapes.h"
#include "platform/text/text.h"

namespace backup {

namespace {

// The value of `name="..."` inside one element's text, decoded; empty when absent.
std::string attribute(std::string_view element, std::string_view name) {
    // The leading space keeps a search for "path" from matching inside a longer name that ends in
    // it; only the first match counts.
    const std::string key = " " + std::string(name) + "=\"";
    const std::size_t at = element.find(key);
    if (at == std::string_view::npos) return {};
    const std::size_t start = at + key.size();
    const std::size_t end = element.find('"', start);
    if (end == std::string_view::npos) return {};
    const std::u16string raw =
        platform::text::utf8_to_utf16(std::string(element.substr(start, end - start)));
    return platform::text::utf16_to_utf8(bf::decode_attribute_value(raw));
}

}  // namespace

std::vector<FailedItem> parse_failed_items(const std::string& reply) {
    std::vector<FailedItem> items;
    constexpr std::string_view open = "<failed-item ";
    for (std::size_t at = reply.find(open); at != std::string::npos;
         at = reply.find(open, at + 1)) {
        const std::size_t end = reply.find('>', at);
        if (end == std::string::npos) break;
        // Values are escaped, so no quote or ">" inside them can end the element early.
        const std::string_view element(reply.data() + at, end - at);
        FailedItem item{attribute(element, "queue"), attribute(element, "reason"),
                        attribute(element, "path")};
        // An item without a path is dropped, while an empty queue or reason is kept.
        if (!item.path.empty()) items.push_back(std::move(item));
    }
    return items;
}

std::string parse_remote_problem(const std::string& status_reply) {
    const std::size_t at = status_reply.find("<status ");
    if (at == std::string::npos) return {};
    // When no '>' follows, find gives npos and substr takes the rest of the reply.
    return attribute(std::string_view(status_reply).substr(at, status_reply.find('>', at) - at),
                     "RemoteProblem");
}

}  // namespace backup
