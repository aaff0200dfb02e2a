#pragma once
// The two text operations the engine's element texts are read with, and the reply check.
// No XML parser: elements are cut by their opening text and attributes found by key.
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "agent/engine/unit_search.h"

namespace bf {

// Each element "<tag ..." up to (not including) the next "/>", or to the end of the text.
// An empty tag gives the whole text as one element.
std::vector<std::u16string> find_elements(std::u16string_view text, std::u16string_view tag);

// The value of the first key="..." (or key=value) in the text, or empty text, as it stands
// in the text (escapes are undone where values are stored: agent/engine/attribute_escapes.h).
std::u16string get_attribute(std::u16string_view text, std::u16string_view key);

// Throws cdp_error ("result:msg" of the first error element) or cdp_html_page_error
// (the engine's re-login page); an error element wins over the page.
void check_reply(std::u16string_view text);

// Non-copying forms of the above; the views point into `text`.
std::vector<std::u16string_view> find_element_views(std::u16string_view text,
                                                    std::u16string_view tag);
std::u16string_view attribute_view(std::u16string_view text, std::u16string_view key);

// What check_reply looks for, as a walk over the text's "<"s meets it.
struct reply_marks {
    std::size_t first_error = std::u16string_view::npos;  // where "<error " first stands
    bool relogin_page = false;                             // the re-login sentence seen
};

// Throws what check_reply throws for a text with these marks; nothing when unmarked.
void throw_for_marks(std::u16string_view text, const reply_marks& marks);

// The elements of several tags cut in one pass over the text: elements[i] receives what
// find_element_views(text, tags[i]) gives. `elements` has one entry per tag. With `marks`,
// the same walk also notes what check_reply looks for, so a reply to be read needs no
// pass of its own for the check.
void cut_elements(std::u16string_view text, std::span<const std::u16string_view> tags,
                  std::span<std::vector<std::u16string_view>> elements,
                  reply_marks* marks = nullptr);

// Where "<" + tag + " " next occurs at or after `from`, or npos.
std::size_t find_opening(std::u16string_view text, std::u16string_view tag, std::size_t from);

// Where "/>" next occurs at or after `from`, or npos.
std::size_t find_closing(std::u16string_view text, std::size_t from);

// Whether the `key` ends right before position `equals` (an "=" in the text).
inline bool key_ends_at(std::u16string_view text, std::size_t equals, std::u16string_view key) {
    if (equals < key.size()) return false;
    // Keys are short; compare from the end, where different keys differ soonest.
    for (std::size_t i = 1; i <= key.size(); ++i) {
        if (text[equals - i] != key[key.size() - i]) return false;
    }
    return true;
}

// The attribute value that starts at `start`, just after its "=": quoted up to the next
// quote (unclosed: to the end of the text less its last character), else up to the
// first space, "/" or ">".
inline std::u16string_view attribute_value_at(std::u16string_view text, std::size_t start) {
    constexpr auto npos = std::u16string_view::npos;
    if (start < text.size() && text[start] == u'"') {
        ++start;
        const std::size_t close = find_unit(text, u'"', start);
        if (close != npos) return text.substr(start, close - start);
        if (start + 1 >= text.size()) return {};
        return text.substr(start, text.size() - 1 - start);
    }
    if (start >= text.size()) return {};
    std::size_t end = start;
    while (end < text.size() && text[end] != u' ' && text[end] != u'/' && text[end] != u'>') ++end;
    return text.substr(start, end - start);
}

// A value as attribute_value_at cuts it, and whether it holds a "%" (and so may hold one
// of the engine's escapes), noted by the same search: values without "%" cost nothing more.
struct marked_value {
    std::u16string_view text;
    bool percent;
};

inline marked_value marked_value_at(std::u16string_view text, std::size_t start) {
    constexpr auto npos = std::u16string_view::npos;
    if (start < text.size() && text[start] == u'"') {
        ++start;
        std::size_t close = find_unit_of(text, u'"', u'%', start);
        const bool percent = close != npos && text[close] == u'%';
        if (percent) close = find_unit(text, u'"', close + 1);
        if (close != npos) return {text.substr(start, close - start), percent};
        // Unclosed, to the end less its last unit, which may have been the "%" seen.
        const std::u16string_view value = attribute_value_at(text, start - 1);
        return {value, percent && find_unit(value, u'%') != npos};
    }
    if (start >= text.size()) return {{}, false};
    std::size_t end = start;
    bool percent = false;
    for (; end < text.size() && text[end] != u' ' && text[end] != u'/' && text[end] != u'>'; ++end)
        percent |= text[end] == u'%';
    return {text.substr(start, end - start), percent};
}

// Calls visit(element_view) for every element find_elements would give, in order,
// without copying. Each search goes on from the end of the previous element.
template <class Visitor>
void for_each_element(std::u16string_view text, std::u16string_view tag, Visitor&& visit) {
    if (tag.empty()) {
        visit(text);
        return;
    }
    std::size_t from = 0;
    for (;;) {
        const std::size_t start = find_opening(text, tag, from);
        if (start == std::u16string_view::npos) return;
        const std::size_t end = find_closing(text, start);
        if (end == std::u16string_view::npos) {
            visit(text.substr(start));
            return;
        }
        visit(text.substr(start, end - start));
        from = end;
    }
}

}  // namespace bf
