/*
 * Reads string values from a key under the current user's hive into caller-owned strings, one
 * value at a time in the given order. It returns without any error when the key cannot be opened
 * or when a value is not a readable string. Every target after that value, and every target when
 * the key fails to open, keeps its old content.
 */
#include "agent/registry_values.h"

#include <cstdint>

#include "platform/registry/registry.h"

void read_text_values(
    std::u16string_view key_path,
    std::initializer_list<std::pair<std::u16string_view, std::u16string*>> values) {
    using platform::registry::Key;
    using platform::registry::Status;
    using platform::registry::ValueType;
    Key key;
    if (Key::open(platform::registry::Hive::current_user, key_path, key) != Status::ok) return;
    for (const auto& [name, target] : values) {
        char16_t buffer[100] = {};
        // The size is in bytes: it goes in as 200 and comes back as the number of bytes written. A
        // stored "u1" with its terminator gives 6 bytes, so 3 UTF-16 units, and the cut at the
        // first NUL leaves "u1".
        std::uint32_t size = sizeof(buffer);
        ValueType type = ValueType::none;
        if (key.query_value(name, &type, buffer, &size) != Status::ok || type != ValueType::sz) {
            return;
        }
        const std::u16string_view data(buffer, size / sizeof(char16_t));
        *target = std::u16string(data.substr(0, data.find(u'\0')));
    }
}
