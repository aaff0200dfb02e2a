#pragma once
// The agent's stored settings in the current user's registry.
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

inline constexpr char16_t user_key_path[] = u"Software\\Backup\\RoduvuVez\\User";

// Reads the text values of `key_path`, in the given order, into their targets; stops at
// the first value that cannot be read (missing, not a text, or longer than 99 UTF-16
// units: the values are read into 200 bytes). Targets after that one are left alone.
void read_text_values(
    std::u16string_view key_path,
    std::initializer_list<std::pair<std::u16string_view, std::u16string*>> values);
