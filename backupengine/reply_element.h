#pragma once
// Reply elements "<tag key="value" .../>". The agent reads a value up to the next
// double quote, finds an attribute by the first "key=" anywhere in an element, cuts
// an element at the first "/>" and looks for "<error " anywhere in a reply. So a
// value holds none of `"`, `<`, `>`, `=`, and no control character (log lines stay
// whole): each of those, and "%" where it would read as one of these escapes, is written
// as %XX. Commands that hand such values back are decoded with decode_engine_escapes. The
// agent has the same two routines on UTF-16 text (agent/engine/attribute_escapes.h).
#include <cstdint>
#include <string>
#include <string_view>

namespace backupengine {

std::string escape_attribute_value(std::string_view value);

// Undoes escape_attribute_value; a "%" that does not start one of its escapes
// stands for itself.
std::string decode_engine_escapes(std::string_view value);

// Well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF): the
// agent reads replies as UTF-8, so nothing else can be named to it.
bool is_utf8(std::string_view text);

class reply_element {
  public:
    explicit reply_element(std::string_view tag);
    reply_element& add(std::string_view key, std::string_view value);
    reply_element& add(std::string_view key, std::int64_t value);
    reply_element& add(std::string_view key, std::uint64_t value);
    reply_element& add(std::string_view key, int value) {
        return add(key, static_cast<std::int64_t>(value));
    }
    std::string text() const { return text_ + "/>"; }

  private:
    std::string text_;
};

std::string error_reply(int result, std::string_view message);

}  // namespace backupengine
