#pragma once
// Copies a file's data extents only, so that holes stay holes: a sparse file takes
// the room of its data in a pool and in a restore, not its apparent size.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace backupengine {

enum class extent_copy_result { done, stopped, failed };

// Copies bytes [0, size) of `from` to the same offsets of `to` (a new, empty file),
// reading only where `from` has data (SEEK_DATA/SEEK_HOLE; everything where the file
// system cannot tell), and leaves `to` exactly `size` bytes long. `should_stop` is
// asked between chunks, `after_chunk` told of every chunk copied. A source that
// shrinks meanwhile ends the copy early; the caller's change check finds it.
extent_copy_result copy_data_extents(int from, int to, std::uint64_t size,
                                     const std::function<bool()>& should_stop,
                                     const std::function<void(std::size_t)>& after_chunk,
                                     std::string& error);

}  // namespace backupengine
