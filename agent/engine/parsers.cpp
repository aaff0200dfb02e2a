#include "agent/engine/parsers.h"

#include <bit>
#include <cstdint>

#include "agent/engine/attribute_escapes.h"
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
    // The message often names a path, escaped as every value is.
    std::u16string message = decode_attribute_value(attribute_view(element, u"result"));
    message += u':';
    message += decode_attribute_value(attribute_view(element, u"msg"));
    throw cdp_error(platform::text::utf16_to_utf8(message));
}

// Notes what the "<" at p (not the text's last unit) opens, if the reply check cares.
void mark_at(std::u16string_view text, std::size_t p, reply_marks& marks) {
    static_assert(relogin_sentence.starts_with(u"<p"));
    const char16_t next = text[p + 1];
    if (next == u'e') {
        if (marks.first_error == npos && text.substr(p + 1).starts_with(u"error "))
            marks.first_error = p;
    } else if (next == u'p') {
        if (!marks.relogin_page && text.substr(p).starts_with(relogin_sentence))
            marks.relogin_page = true;
    }
}

// Notes every "<" of the text; stops at the first error element, which outranks the rest.
void mark_reply(std::u16string_view text, reply_marks& marks) {
    for (std::size_t p = find_unit(text, u'<'); p != npos && p + 1 < text.size();
         p = find_unit(text, u'<', p + 1)) {
        mark_at(text, p, marks);
        if (marks.first_error != npos) return;
    }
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
                  std::span<std::vector<std::u16string_view>> elements, reply_marks* marks) {
    if (tags.size() > 64) {  // beyond the masks below: one search per tag
        for (std::size_t i = 0; i < tags.size(); ++i) {
            for_each_element(text, tags[i],
                             [&elements, i](std::u16string_view e) { elements[i].push_back(e); });
        }
        if (marks) mark_reply(text, *marks);
        return;
    }
    // One walk over the "<"s and ">"s. A tag's element starts at a "<" while none of its
    // elements is waiting for its "/>", and the first "/>" after a start ends every
    // element waiting at that moment; the search of each tag goes on after it.
    std::uint64_t by_first[64] = {};  // the tags by the low six bits of their first unit
    for (std::size_t i = 0; i < tags.size(); ++i) {
        if (tags[i].empty()) {
            elements[i].push_back(text);
        } else {
            by_first[tags[i][0] & 63] |= std::uint64_t{1} << i;
        }
    }
    std::size_t start[64];
    std::uint64_t waiting = 0;  // bit i: start[i] holds an element of tags[i]
    for (std::size_t p = find_unit_of(text, u'<', u'>'); p != npos;
         p = find_unit_of(text, u'<', u'>', p + 1)) {
        if (text[p] == u'>') {
            if (waiting == 0 || text[p - 1] != u'/') continue;  // a "<" came before: p > 0
            for (; waiting != 0; waiting &= waiting - 1) {
                const int i = std::countr_zero(waiting);
                elements[i].push_back(text.substr(start[i], p - 1 - start[i]));
            }
            continue;
        }
        if (p + 1 >= text.size()) break;
        if (marks) mark_at(text, p, *marks);
        for (std::uint64_t candidates = by_first[text[p + 1] & 63] & ~waiting; candidates != 0;
             candidates &= candidates - 1) {
            const int i = std::countr_zero(candidates);
            const std::u16string_view tag = tags[i];
            const std::size_t after = p + 1 + tag.size();
            if (after >= text.size() || text[after] != u' ' ||
                !same_units(text.data() + p + 1, tag))
                continue;
            start[i] = p;
            waiting |= std::uint64_t{1} << i;
        }
    }
    for (; waiting != 0; waiting &= waiting - 1) {
        const int i = std::countr_zero(waiting);
        elements[i].push_back(text.substr(start[i]));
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

void throw_for_marks(std::u16string_view text, const reply_marks& marks) {
    // An error element anywhere wins over the re-login page.
    if (marks.first_error != npos) {
        const std::size_t end = find_closing(text, marks.first_error);
        throw_error_element(
            text.substr(marks.first_error, end == npos ? npos : end - marks.first_error));
    }
    if (marks.relogin_page) throw cdp_html_page_error();
}

void check_reply(std::u16string_view text) {
    reply_marks marks;
    mark_reply(text, marks);
    throw_for_marks(text, marks);
}

}  // namespace bf
