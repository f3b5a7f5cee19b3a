/*
 * Gives zeroed memory: under 64 KiB from calloc, larger as anonymous private mappings, whose pages
 * start zero. FreeZeroed picks its release by the same size test, so callers must pass the
 * allocated size.
 */
#include <quorvel/platform/zeroed_memory.h>

#include <sys/mman.h>

#include <cstdlib>

namespace PLATFORM_Quorvel {

namespace {

// From this size on the memory is mapped.
constexpr size_t kMappedBytes = 64 * 1024;

}  // namespace

void* AllocateZeroed(size_t bytes) {
    if (bytes < kMappedBytes) {
        // Zero bytes asks for one, so success is never a null pointer.
        return std::calloc(bytes == 0 ? 1 : bytes, 1);
    }
    void* at = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // mmap reports failure as MAP_FAILED, turned into null like calloc's.
    return at == MAP_FAILED ? nullptr : at;
}

void FreeZeroed(void* memory, size_t bytes) {
    if (bytes < kMappedBytes) {
        std::free(memory);
    } else if (memory != nullptr) {
        munmap(memory, bytes);
    }
}

}  // namespace PLATFORM_Quorvel
