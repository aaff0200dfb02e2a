#pragma once
// Task memory: the allocator callers and callees share for out parameters that are
// not BSTRs (e.g. StringFromCLSID's text).
#include <cstddef>

#include "platform/com/types.h"

// Null on failure; a size of 0 still gives a distinct block.
void* CoTaskMemAlloc(std::size_t size);
// Null `block` allocates; size 0 frees and gives null; on failure the block is kept.
void* CoTaskMemRealloc(void* block, std::size_t size);
void CoTaskMemFree(void* block);
