#pragma once
// Which files of a folder are product plug-ins.
#include <string_view>

namespace kelbrin {

// A plug-in's file name ends in ".so" (case ignored) after a non-empty base name, and
// that base name is the beginning of its folder's name (case ignored).
bool is_plugin_file(std::u16string_view fileName, std::u16string_view folderName);

// The product name of a plug-in file: its name without the ".so" ending.
std::u16string_view product_name_of(std::u16string_view fileName);

}  // namespace kelbrin
