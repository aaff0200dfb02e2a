#pragma once
// The one spelling of a pool item's client path that restore and purge act on.
#include <string>
#include <string_view>

// `path` without "." segments and repeated "/": "//data/./a.doc" gives "/data/a.doc". A
// leading "/" stays, and so does a trailing one, also where the path ended in "/." (it
// names a folder); "." alone gives the empty text. Throws bf::invalid_command for a ".."
// segment, which would climb out of the item.
std::u16string normalised_item_path(std::u16string_view path);
