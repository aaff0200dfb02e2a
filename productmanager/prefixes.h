#pragma once
// The installation's root and product prefixes, cached once per loaded copy of the
// library, and the lock that serialises everything process-wide in this library.
#include <mutex>
#include <string_view>

namespace kelbrin {

// Both process-wide: the current directory during a scan and the prefix cache.
std::recursive_mutex& process_lock();

// Computes the prefixes of `folder` and replaces the cache with them.
void SetRoot(std::u16string_view folder);

}  // namespace kelbrin
