// Link schemes of the host's own: app:, checkbox:, click:.
#include "host/link_dispatch.h"

#include "platform/text/text.h"

namespace host {
namespace {

// Returns -1 for anything that is not a hex digit; percent_decode uses that to keep a malformed
// escape unchanged.
int hex_value(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

// Tokens of the checkbox rest: commas separate, runs of them count as one, leading
// ones are skipped.
void split_checkbox(std::u16string_view rest, LinkAction& action) {
    // At most two tokens are kept: "opt1,true,extra" gives id "opt1" and checked true, and the
    // rest is never read.
    std::u16string tokens[2];
    int count = 0;
    std::size_t i = 0;
    while (i < rest.size() && count < 2) {
        while (i < rest.size() && rest[i] == u',') ++i;
        const std::size_t start = i;
        while (i < rest.size() && rest[i] != u',') ++i;
        // An empty run between commas adds no token, so ",,opt1,,true" still yields "opt1" and
        // "true".
        if (i > start) tokens[count++] = std::u16string(rest.substr(start, i - start));
    }
    action.id = tokens[0];
    // The comparison is case-sensitive, and a missing second token stays empty, so "opt1" and
    // "opt1,TRUE" both give false.
    action.checked = tokens[1] == u"true";
}

}  // namespace

// Decodes on UTF-8 bytes, not UTF-16 units, so "%C3%A9" rebuilds the two bytes of é before they
// are converted back to one char16_t.
std::u16string percent_decode(std::u16string_view text) {
    std::string bytes;
    const std::string utf8 = platform::text::utf16_to_utf8(text);
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        // Both hex digits must exist, so "a%2" and a lone "%" fall through and keep the '%' as an
        // ordinary byte.
        if (utf8[i] == '%' && i + 2 < utf8.size()) {
            const int high = hex_value(static_cast<unsigned char>(utf8[i + 1]));
            const int low = hex_value(static_cast<unsigned char>(utf8[i + 2]));
            if (high >= 0 && low >= 0) {
                bytes.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        bytes.push_back(utf8[i]);
    }
    return platform::text::utf8_to_utf16(bytes);
}

LinkAction dispatch_link(std::u16string_view url) {
    LinkAction action;
    const std::size_t colon = url.find(u':');
    if (colon == std::u16string_view::npos) return action;
    const std::u16string_view scheme = url.substr(0, colon + 1);
    const std::u16string_view rest = url.substr(colon + 1);
    if (scheme == u"app:") {
        action.kind = LinkAction::Kind::app;
        action.product = percent_decode(rest);
    } else if (scheme == u"checkbox:") {
        action.kind = LinkAction::Kind::checkbox;
        split_checkbox(rest, action);
    } else if (scheme == u"click:") {
        action.kind = LinkAction::Kind::click;
    } else {
        // An unknown scheme returns a browse action with every field empty, including rest.
        return action;
    }
    // The rest is kept undecoded for all three host kinds. Only app: also gets a decoded copy in
    // product.
    action.rest = std::u16string(rest);
    return action;
}

}  // namespace host
