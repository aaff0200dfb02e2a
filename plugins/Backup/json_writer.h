#pragma once
// A small JSON writer for the data handed to the page script. Texts are UTF-8; every
// character that could end a string or a script block is escaped.
#include <cstdint>
#include <string>
#include <string_view>

namespace backup {

// `text` as a JSON string literal, quotes included. "<", ">" and "&" are escaped as
// well, so the literal is safe inside a script that a page evaluates; invalid UTF-8
// bytes are replaced by U+FFFD.
std::string json_quote(std::string_view text);

class JsonWriter {
public:
    JsonWriter& begin_object();
    JsonWriter& end_object();
    JsonWriter& begin_array();
    JsonWriter& end_array();
    JsonWriter& key(std::string_view name);
    JsonWriter& value(std::string_view text);
    JsonWriter& value(const char* text) { return value(std::string_view(text)); }
    JsonWriter& value(std::int64_t number);
    JsonWriter& value(int number) { return value(static_cast<std::int64_t>(number)); }
    JsonWriter& value(std::uint64_t number);
    JsonWriter& value(bool flag);
    JsonWriter& null();
    // Inserts already written JSON as one value.
    JsonWriter& raw(std::string_view json);

    const std::string& str() const { return out_; }

private:
    void separate();
    std::string out_;
    bool need_comma_ = false;
};

}  // namespace backup
