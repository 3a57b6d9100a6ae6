#include "memory.h"

#include <cstdlib>

namespace zoetra {

void *allocate(std::size_t bytes) { return std::malloc(bytes); }

void *allocate_zeroed(std::size_t bytes) { return std::calloc(1, bytes); }

void release(void *block) noexcept { std::free(block); }

}  // namespace zoetra
