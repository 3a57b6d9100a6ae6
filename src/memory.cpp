/*
 * Thin wrappers over the C heap that touch no budget and report failure as null.
 */
#include "memory.h"

#include <cstdlib>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace zoetra {

void *allocate(std::size_t bytes) { return std::malloc(bytes); }

void *allocate_zeroed(std::size_t bytes) { return std::calloc(1, bytes); }

void *allocate_large(std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr std::size_t kHugePage = std::size_t{2} << 20;
  if (bytes >= kHugePage) {
    void *block = nullptr;
    // Starts on a 2 MiB boundary, so that huge pages can back the block from its first byte.
    if (posix_memalign(&block, kHugePage, bytes) != 0) return nullptr;
    // Only advice: without huge pages the buffer works as any other.
    madvise(block, bytes, MADV_HUGEPAGE);
    return block;
  }
#endif
  return std::malloc(bytes);
}

void *allocate_spare(std::size_t bytes) { return allocate_large(bytes); }

// One release serves all the allocators: free takes blocks from malloc, calloc and posix_memalign
// alike, and ignores null.
void release(void *block) noexcept { std::free(block); }

}  // namespace zoetra
