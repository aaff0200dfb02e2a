/*
 * Turns a posted form body into a checked command: command_from_body extracts and percent-decodes
 * the command field, parse_command_element splits its text into a name and ordered key/value
 * pairs, and decode_attribute_values then undoes the engine escapes in each value. Attributes keep
 * their text order and duplicates, and find returns the first match.
 */
#include "backupengine/command_decoding.h"

#include <cctype>

#include "backupengine/reply_element.h"

namespace backupengine {

namespace {
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Only these four ASCII bytes count, whatever the locale, so other bytes never end a token.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
}  // namespace

std::string percent_decode(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Both digits must exist, so a "%" in the last two positions stays. A refused "%" is
        // copied alone and scanning resumes, so "%%41" gives "%A", and "%2541" gives "%41" in one
        // pass.
        if (text[i] == '%' && i + 2 < text.size()) {
            int high = hex_value(text[i + 1]);
            int low = hex_value(text[i + 2]);
            if (high >= 0 && low >= 0) {
                result += static_cast<char>(high * 16 + low);
                i += 2;
                continue;
            }
        }
        result += text[i];
    }
    return result;
}

std::optional<std::string> command_from_body(std::string_view body) {
    constexpr std::string_view field = "command=";
    std::size_t position = body.find(field);
    // A match must open the body or follow "&", so "subcommand=" is passed over.
    while (position != std::string_view::npos && position != 0 && body[position - 1] != '&')
        position = body.find(field, position + 1);
    if (position == std::string_view::npos) return std::nullopt;
    std::string_view value = body.substr(position + field.size());
    // Inside the command "&" travels as %26, so the next raw "&" starts the date.
    value = value.substr(0, value.find('&'));
    while (!value.empty() && is_space(value.back())) value.remove_suffix(1);
    return percent_decode(value);
}

const std::string* command_element::find(std::string_view key) const {
    for (const auto& [k, v] : attributes)
        if (k == key) return &v;
    return nullptr;
}

std::optional<std::string> decode_attribute_values(command_element& element) {
    for (auto& [key, value] : element.attributes) {
        value = decode_engine_escapes(value);
        // Stops at the first NUL: later values stay undecoded, while earlier ones are already
        // replaced.
        if (value.find('\0') != std::string::npos) return key;
    }
    return std::nullopt;
}

std::optional<command_element> parse_command_element(std::string_view text) {
    std::size_t i = 0;
    auto skip_spaces = [&] {
        while (i < text.size() && is_space(text[i])) ++i;
    };
    skip_spaces();
    if (i >= text.size() || text[i] != '<') return std::nullopt;
    ++i;
    command_element element;
    while (i < text.size() && !is_space(text[i]) && text[i] != '/' && text[i] != '>')
        element.name += text[i++];
    if (element.name.empty()) return std::nullopt;
    for (;;) {
        skip_spaces();
        if (i >= text.size()) return std::nullopt;
        if (text.substr(i, 2) == "/>" || text[i] == '>') {
            i += text[i] == '>' ? 1 : 2;
            break;
        }
        std::string key;
        while (i < text.size() && !is_space(text[i]) && text[i] != '=' && text[i] != '/' &&
               text[i] != '>')
            key += text[i++];
        // The key must be followed at once by "=", so spaces around it or a lone "/" fail.
        if (key.empty() || i >= text.size() || text[i] != '=') return std::nullopt;
        ++i;
        std::string value;
        if (i < text.size() && text[i] == '"') {
            std::size_t close = text.find('"', i + 1);
            if (close == std::string_view::npos) return std::nullopt;
            value = std::string(text.substr(i + 1, close - i - 1));
            i = close + 1;
        } else {
            while (i < text.size() && !is_space(text[i]) && text[i] != '/' && text[i] != '>')
                value += text[i++];
        }
        element.attributes.emplace_back(std::move(key), std::move(value));
    }
    skip_spaces();
    // Only whitespace may follow the closing "/>" or ">".
    if (i != text.size()) return std::nullopt;
    return element;
}

}  // namespace backupengine
