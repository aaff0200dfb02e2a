#pragma once
// Reply elements "<tag key="value" .../>". The agent reads values up to the next
// double quote and looks for "<error " anywhere in a reply, so a value may hold
// neither: a double quote is written as %22 and "<" as %3C.
#include <cstdint>
#include <string>
#include <string_view>

namespace backupengine {

std::string escape_attribute_value(std::string_view value);

// Names that escaping would change cannot be handed back to the engine as they are
// shown, so listings leave them out.
bool is_safe_for_reply(std::string_view value);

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
