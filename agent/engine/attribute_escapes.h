#pragma once
// The escaping of attribute values between the agent and the engine, the same in both
// directions and the same as the engine's own routines (backupengine/reply_element.h):
// `"`, `<`, `>`, `=` and the control characters U+0000..U+001F and U+007F are written as
// "%" + two upper-case hex digits (%22, %3C, %3E, %3D, %0A...), and a "%" is written as
// %25 where it would otherwise read as one of these escapes ("100%" stays "100%", a name
// "pct%3D" is written "pct%253D"). So no value can end its quotes or pose as another
// attribute or element, and every value reads back exactly as it was written. Values
// are escaped when a command is written and decoded once when a reply is read.
#include <cstddef>
#include <string>
#include <string_view>

#include "agent/engine/record_text.h"
#include "agent/engine/unit_search.h"

namespace bf {

// Appends `value` escaped.
void append_escaped_value(std::u16string& out, std::u16string_view value);
std::u16string escape_attribute_value(std::u16string_view value);

// Undoes the escaping: "%" + two upper-case hex digits naming one of the escaped units
// stands for that unit; any other "%" stands for itself.
std::u16string decode_attribute_value(std::u16string_view value);

// Stores the decoded value; `percent`: whether the value holds a "%", as the reading
// found it. A value without "%" holds no escape and is stored as it is.
inline void assign_decoded(record_text& text, std::u16string_view value, bool percent) {
    if (percent) {
        text.assign(decode_attribute_value(value));
    } else {
        text.assign(value);
    }
}

inline void assign_decoded(record_text& text, std::u16string_view value) {
    assign_decoded(text, value, find_unit(value, u'%') != std::u16string_view::npos);
}

}  // namespace bf
