// libpng's memory: blocks come from allocate() with a size header, charged
// to the handle's budget, and the reader keeps up to two of the blocks
// libpng releases for its next requests.
#include "png_memory.h"

#include <cstdint>
#include <utility>

namespace zoetra {
namespace {

// Each block handed to libpng follows a header that records its size, so
// that a spare block can be matched to a request.
struct alignas(std::max_align_t) BlockHeader {
  std::size_t bytes;
};

BlockHeader *header_of(void *block) { return static_cast<BlockHeader *>(block) - 1; }

std::size_t size_of(void *block) { return block == nullptr ? 0 : header_of(block)->bytes; }

PngMemory &memory_of(png_structp reader) {
  return *static_cast<PngMemory *>(png_get_mem_ptr(reader));
}

void release_block(PngMemory &memory, void *block) {
  const std::size_t bytes = sizeof(BlockHeader) + size_of(block);
  release(header_of(block));
  memory.budget->refund(bytes);
}

}  // namespace

// The smallest spare block large enough, else a new one.
png_voidp allocate_for_png(png_structp reader, png_alloc_size_t bytes) {
  PngMemory &memory = memory_of(reader);
  void **best = nullptr;
  for (void *&slot : memory.spare) {
    if (slot != nullptr && size_of(slot) >= bytes &&
        (best == nullptr || size_of(slot) < size_of(*best))) {
      best = &slot;
    }
  }
  if (best != nullptr) {
    void *block = *best;
    *best = nullptr;
    return block;
  }
  if (bytes > SIZE_MAX - sizeof(BlockHeader)) return nullptr;
  const std::size_t charged = sizeof(BlockHeader) + bytes;
  if (!memory.budget->charge(charged)) return nullptr;
  auto *header = static_cast<BlockHeader *>(allocate(charged));
  if (header == nullptr) {
    memory.budget->refund(charged);
    memory.ranOut = true;
    return nullptr;
  }
  header->bytes = bytes;
  return header + 1;
}

// Kept in place of the smallest spare block (or an empty slot) if larger.
void release_for_png(png_structp reader, png_voidp block) {
  if (block == nullptr) return;
  PngMemory &memory = memory_of(reader);
  void **smallest = &memory.spare[0];
  for (void *&slot : memory.spare) {
    if (size_of(slot) < size_of(*smallest)) smallest = &slot;
  }
  if (*smallest == nullptr || size_of(*smallest) < size_of(block)) std::swap(*smallest, block);
  if (block != nullptr) release_block(memory, block);
}

void PngMemory::clear() noexcept {
  for (void *&slot : spare) {
    if (slot != nullptr) release_block(*this, slot);
    slot = nullptr;
  }
}

}  // namespace zoetra
