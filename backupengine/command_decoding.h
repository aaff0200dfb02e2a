#pragma once
// Incoming engine commands: the request body "&command=<element>   &date=..." and
// the element "<name key="value" .../>".
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace backupengine {

// "%XX" becomes the byte 0xXX; a "%" not followed by two hex digits stays as it is.
std::string percent_decode(std::string_view text);

// The decoded element text of a request body, or nothing when the body carries no
// "command=" field. The padding spaces before "&date=" are dropped.
std::optional<std::string> command_from_body(std::string_view body);

struct command_element {
    std::string name;
    std::vector<std::pair<std::string, std::string>> attributes;

    // The value of the first attribute with exactly this key.
    const std::string* find(std::string_view key) const;
    bool has_attributes() const { return !attributes.empty(); }
};

// Undoes the escapes of every attribute value (decode_engine_escapes). Returns the key of
// the first value that decodes to a NUL byte, which no path or name holds and which the
// system calls would take as the value's end; nothing when all are usable.
std::optional<std::string> decode_attribute_values(command_element& element);

// Quoted values run to the next double quote; unquoted ones end at a space, "/" or
// ">". Nothing is returned for a text that is not one complete element.
std::optional<command_element> parse_command_element(std::string_view text);

}  // namespace backupengine
