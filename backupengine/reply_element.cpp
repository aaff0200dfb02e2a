#include "backupengine/reply_element.h"

namespace backupengine {

std::string escape_attribute_value(std::string_view value) {
    std::string result;
    result.reserve(value.size());
    for (char c : value) {
        if (c == '"')
            result += "%22";
        else if (c == '<')
            result += "%3C";
        else
            result += c;
    }
    return result;
}

bool is_safe_for_reply(std::string_view value) {
    return value.find_first_of("\"<") == std::string_view::npos;
}

reply_element::reply_element(std::string_view tag) : text_("<" + std::string(tag)) {}

reply_element& reply_element::add(std::string_view key, std::string_view value) {
    text_ += ' ';
    text_ += key;
    text_ += "=\"";
    text_ += escape_attribute_value(value);
    text_ += '"';
    return *this;
}

reply_element& reply_element::add(std::string_view key, std::int64_t value) {
    return add(key, std::string_view(std::to_string(value)));
}

reply_element& reply_element::add(std::string_view key, std::uint64_t value) {
    return add(key, std::string_view(std::to_string(value)));
}

std::string error_reply(int result, std::string_view message) {
    return reply_element("error").add("result", result).add("msg", message).text();
}

}  // namespace backupengine
