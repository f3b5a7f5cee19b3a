#pragma once
// Zeroed memory for large tables that fill up slowly (one entry per text looked up): a
// small one comes from the heap, a large one as pages mapped from the kernel, which are
// zero, untouched and not resident until used, where calloc may have to clear memory the
// heap had kept.

#include <cstddef>

namespace PLATFORM_Quorvel {

// `bytes` zeroed bytes, aligned for any type; null when there is no memory.
void* AllocateZeroed(size_t bytes);
// Frees what AllocateZeroed gave for the same `bytes` (null: nothing).
void FreeZeroed(void* memory, size_t bytes);

}  // namespace PLATFORM_Quorvel
