#pragma once
// Whether a restore may write to a path without replacing anything.
#include <string>
#include <string_view>

// Why nothing may be restored to `path`: something is there (a file, a folder, a link,
// even one that leads nowhere), or whether it is cannot be told. Empty when it is free.
std::string destination_taken(std::u16string_view path);
