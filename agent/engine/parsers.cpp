#include "agent/engine/parsers.h"

#include "agent/engine/exceptions.h"
#include "platform/text/text.h"

namespace bf {
namespace {

constexpr auto npos = std::u16string_view::npos;

// The engine's re-login page says this when the token in the request path is refused.
constexpr std::u16string_view relogin_sentence =
    u"<p>The connection to the Quorvex Engine, gui needs to be re-established. ";

// Whether the units at `at` are those of `expected` (the caller has checked the length).
// Equality alone: the generic comparison of char16_t texts also orders them, unit by unit.
bool same_units(const char16_t* at, std::u16string_view expected) {
    for (std::size_t i = 0; i < expected.size(); ++i) {
        if (at[i] != expected[i]) return false;
    }
    return true;
}

[[noreturn]] void throw_error_element(std::u16string_view element) {
    std::u16string message(attribute_view(element, u"result"));
    message += u':';
    message += attribute_view(element, u"msg");
    throw cdp_error(platform::text::utf16_to_utf8(message));
}

// Where the next "<" followed by `a` or `b` stands, at or after `from`, or npos.
std::size_t find_lt_before(std::u16string_view text, char16_t a, char16_t b, std::size_t from) {
    for (std::size_t p = find_unit(text, u'<', from); p != npos && p + 1 < text.size();
         p = find_unit(text, u'<', p + 1)) {
        if (text[p + 1] == a || text[p + 1] == b) return p;
    }
    return npos;
}

}  // namespace

std::size_t find_opening(std::u16string_view text, std::u16string_view tag, std::size_t from) {
    for (std::size_t p = find_unit(text, u'<', from); p != npos; p = find_unit(text, u'<', p + 1)) {
        const std::size_t after = p + 1 + tag.size();
        if (after < text.size() && text[after] == u' ' && same_units(text.data() + p + 1, tag)) {
            return p;
        }
    }
    return npos;
}

std::size_t find_closing(std::u16string_view text, std::size_t from) {
    // ">" is rarer than "/" in paths: look for it and check what precedes it.
    for (std::size_t p = find_unit(text, u'>', from + 1); p != npos;
         p = find_unit(text, u'>', p + 1)) {
        if (text[p - 1] == u'/') return p - 1;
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

void cut_elements(std::u16string_view text, std::span<const std::u16string_view> tags,
                  std::span<std::vector<std::u16string_view>> elements) {
    // One walk over the "<"s and ">"s. Per tag: where its search goes on (the "/>" of its
    // last element, npos once an element ran to the end of the text), and the start of
    // an element still waiting for its "/>". The first "/>" after a start ends every
    // element waiting at that moment.
    std::vector<std::size_t> resume(tags.size(), 0);
    std::vector<std::size_t> waiting(tags.size(), npos);
    bool any_waiting = false;
    for (std::size_t i = 0; i < tags.size(); ++i) {
        if (tags[i].empty()) {
            elements[i].push_back(text);
            resume[i] = npos;
        }
    }
    for (std::size_t p = find_unit_of(text, u'<', u'>'); p != npos;
         p = find_unit_of(text, u'<', u'>', p + 1)) {
        if (text[p] == u'>') {
            if (!any_waiting || text[p - 1] != u'/') continue;  // a "<" came before: p > 0
            for (std::size_t i = 0; i < tags.size(); ++i) {
                if (waiting[i] == npos) continue;
                elements[i].push_back(text.substr(waiting[i], p - 1 - waiting[i]));
                resume[i] = p - 1;
                waiting[i] = npos;
            }
            any_waiting = false;
            continue;
        }
        if (p + 1 >= text.size()) break;
        const char16_t first = text[p + 1];
        for (std::size_t i = 0; i < tags.size(); ++i) {
            // Tags with an empty one run to npos, so tag[0] exists when it is read.
            if (resume[i] == npos || waiting[i] != npos || p < resume[i] || tags[i][0] != first)
                continue;
            const std::u16string_view tag = tags[i];
            const std::size_t after = p + 1 + tag.size();
            if (after >= text.size() || text[after] != u' ' ||
                !same_units(text.data() + p + 1, tag))
                continue;
            waiting[i] = p;
            any_waiting = true;
        }
    }
    for (std::size_t i = 0; i < tags.size(); ++i) {
        if (waiting[i] != npos) elements[i].push_back(text.substr(waiting[i]));
    }
}

std::u16string_view attribute_view(std::u16string_view text, std::u16string_view key) {
    // The first key + "=" is the first "=" preceded by the key; nothing marks where the key
    // starts, so "name" also matches the tail of "quota.name".
    for (std::size_t eq = find_unit(text, u'='); eq != npos; eq = find_unit(text, u'=', eq + 1)) {
        if (key_ends_at(text, eq, key)) return attribute_value_at(text, eq + 1);
    }
    return {};
}

std::u16string get_attribute(std::u16string_view text, std::u16string_view key) {
    return std::u16string(attribute_view(text, key));
}

void check_reply(std::u16string_view text) {
    // One pass over the "<"s that can open either: an error element anywhere wins over
    // the re-login page.
    static_assert(relogin_sentence.starts_with(u"<p"));
    bool relogin_page = false;
    for (std::size_t p = find_lt_before(text, u'e', u'p', 0); p != npos;
         p = find_lt_before(text, u'e', u'p', p + 1)) {
        const std::u16string_view rest = text.substr(p);
        if (rest.substr(1).starts_with(u"error ")) {
            const std::size_t end = find_closing(text, p);
            throw_error_element(text.substr(p, end == npos ? npos : end - p));
        }
        if (!relogin_page && rest.starts_with(relogin_sentence)) relogin_page = true;
    }
    if (relogin_page) throw cdp_html_page_error();
}

}  // namespace bf
