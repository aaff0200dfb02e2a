#include "agent/engine/parsers.h"

#include "agent/engine/exceptions.h"
#include "platform/text/text.h"

namespace bf {
namespace {

constexpr std::u16string_view npos_view{};
constexpr auto npos = std::u16string_view::npos;

// The engine's re-login page says this when the token in the request path is refused.
constexpr std::u16string_view relogin_sentence =
    u"<p>The connection to the Tivoli CDP for Files, gui needs to be re-established. ";

}  // namespace

std::size_t find_opening(std::u16string_view text, std::u16string_view tag, std::size_t from) {
    for (std::size_t p = text.find(u'<', from); p != npos; p = text.find(u'<', p + 1)) {
        const std::size_t after = p + 1 + tag.size();
        if (after < text.size() && text[after] == u' ' && text.substr(p + 1, tag.size()) == tag) {
            return p;
        }
    }
    return npos;
}

std::vector<std::u16string_view> find_element_views(std::u16string_view text,
                                                    std::u16string_view tag) {
    std::vector<std::u16string_view> elements;
    for_each_element(text, tag, [&elements](std::u16string_view e) { elements.push_back(e); });
    return elements;
}

std::vector<std::u16string> find_elements(std::u16string_view text, std::u16string_view tag) {
    std::vector<std::u16string> elements;
    for_each_element(text, tag, [&elements](std::u16string_view e) { elements.emplace_back(e); });
    return elements;
}

std::u16string_view attribute_view(std::u16string_view text, std::u16string_view key) {
    // The first key + "=" is the first "=" preceded by the key; nothing marks where the key
    // starts, so "name" also matches the tail of "quota.name".
    std::size_t eq = text.find(u'=');
    for (; eq != npos; eq = text.find(u'=', eq + 1)) {
        if (eq >= key.size() && text.substr(eq - key.size(), key.size()) == key) break;
    }
    if (eq == npos) return npos_view;

    std::size_t start = eq + 1;
    if (start < text.size() && text[start] == u'"') {
        ++start;
        const std::size_t close = text.find(u'"', start);
        if (close != npos) return text.substr(start, close - start);
        // Unclosed: the value runs to the end of the text less its last character.
        if (start + 1 >= text.size()) return npos_view;
        return text.substr(start, text.size() - 1 - start);
    }
    const std::size_t end = text.find_first_of(u" />", start);
    return text.substr(start, end == npos ? npos : end - start);
}

std::u16string get_attribute(std::u16string_view text, std::u16string_view key) {
    return std::u16string(attribute_view(text, key));
}

void check_reply(std::u16string_view text) {
    const std::size_t start = find_opening(text, u"error", 0);
    if (start != npos) {
        const std::size_t end = text.find(u"/>", start);
        const std::u16string_view element =
            text.substr(start, end == npos ? npos : end - start);
        std::u16string message(attribute_view(element, u"result"));
        message += u':';
        message += attribute_view(element, u"msg");
        throw cdp_error(platform::text::utf16_to_utf8(message));
    }
    if (text.find(relogin_sentence) != npos) throw cdp_html_page_error();
}

}  // namespace bf
