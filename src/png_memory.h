// libpng's memory for one reader: charged to the handle's budget, with the
// blocks libpng released kept for its next requests.
#pragma once

#include <png.h>

#include <cstddef>

#include "memory.h"

namespace zoetra {

// libpng's memory, charged to the handle's budget. Blocks libpng released
// are kept for its next requests: every frame it frees and allocates again
// its input buffer, and zlib its window, so with these kept a frame in
// steady state allocates nothing. Only the allocation functions given to
// libpng fill and empty the spare slots.
struct PngMemory {
  static constexpr std::size_t kSpareSlots = 2;
  MemoryBudget *budget = nullptr;
  void *spare[kSpareSlots] = {};
  bool ranOut = false;  // an allocation failed for want of memory, not of budget
  void clear() noexcept;
};

// The allocation functions given to libpng; its mem_ptr is the PngMemory.
png_voidp allocate_for_png(png_structp reader, png_alloc_size_t bytes);
void release_for_png(png_structp reader, png_voidp block);

}  // namespace zoetra
