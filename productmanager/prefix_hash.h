#pragma once
// The root and product prefixes of an installation folder: a 32-bit hash of the
// folder's full, upper-cased path that every program of one installation computes
// alike, and "<last part>-<hash>".
#include <cstdint>
#include <string>
#include <string_view>

namespace kelbrin {

struct InstallationPrefixes {
    std::int32_t root = 0;
    std::u16string product;
};

// The absolute, lexically normalised path; no link is resolved and a trailing '/'
// stays, while a last "." or ".." names the folder itself (no trailing '/').
std::u16string full_path(std::u16string_view path);

InstallationPrefixes prefixes_of(std::u16string_view folder);

}  // namespace kelbrin
