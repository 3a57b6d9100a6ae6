/*
 * Stands in for the process's malloc family and keeps three shared counters: successful
 * allocations, live bytes and peak live bytes. The allocating wrappers forward to glibc and pass
 * the result through counted, while free and realloc hand the old block to uncounted before glibc
 * releases it. The counters are separate relaxed atomics, so a snapshot taken while another thread
 * allocates may mix values from slightly different moments.
 */
#include "alloc_counter.h"

#include <malloc.h>

#include <atomic>
#include <cerrno>
#include <cstddef>

// glibc's allocator under its own names; calls from shared libraries reach
// the wrappers below because the executable's definitions come first.
extern "C" {
void *__libc_malloc(std::size_t bytes);
void *__libc_calloc(std::size_t count, std::size_t bytes);
void *__libc_realloc(void *block, std::size_t bytes);
void *__libc_memalign(std::size_t alignment, std::size_t bytes);
void __libc_free(void *block);
}

namespace zoetra::bench {
namespace {

std::atomic<uint64_t> g_calls{0};
std::atomic<int64_t> g_live{0};
std::atomic<int64_t> g_peak{0};

int64_t size_of(void *block) { return static_cast<int64_t>(malloc_usable_size(block)); }

void *counted(void *block) {
  if (block == nullptr) return nullptr;
  g_calls.fetch_add(1, std::memory_order_relaxed);
  // Adds the block's usable size, not the size asked for, because uncounted can read the same
  // figure back from the block alone.
  const int64_t live = g_live.fetch_add(size_of(block), std::memory_order_relaxed) + size_of(block);
  int64_t peak = g_peak.load(std::memory_order_relaxed);
  // A failed exchange reloads peak, so the loop ends once this thread has stored its value or
  // another has stored a higher one.
  while (live > peak && !g_peak.compare_exchange_weak(peak, live, std::memory_order_relaxed)) {
  }
  return block;
}

void uncounted(void *block) {
  if (block != nullptr) g_live.fetch_sub(size_of(block), std::memory_order_relaxed);
}

}  // namespace

AllocationStats allocation_stats() {
  return {g_calls.load(std::memory_order_relaxed), g_live.load(std::memory_order_relaxed),
          g_peak.load(std::memory_order_relaxed)};
}

void reset_peak() { g_peak.store(g_live.load(std::memory_order_relaxed), std::memory_order_relaxed); }

}  // namespace zoetra::bench

using zoetra::bench::counted;
using zoetra::bench::uncounted;

extern "C" {

void *malloc(std::size_t bytes) { return counted(__libc_malloc(bytes)); }

void *calloc(std::size_t count, std::size_t bytes) { return counted(__libc_calloc(count, bytes)); }

void *realloc(void *block, std::size_t bytes) {
  // The old size has to be read first, since the block may be gone once realloc returns.
  uncounted(block);
  void *moved = __libc_realloc(block, bytes);
  // With zero bytes glibc frees the block and returns null, so nothing is added back then.
  if (moved == nullptr && block != nullptr && bytes != 0) {
    // The old block is still there.
    zoetra::bench::g_live.fetch_add(zoetra::bench::size_of(block), std::memory_order_relaxed);
    return nullptr;
  }
  return counted(moved);
}

void free(void *block) {
  uncounted(block);
  __libc_free(block);
}

void *memalign(std::size_t alignment, std::size_t bytes) {
  return counted(__libc_memalign(alignment, bytes));
}

void *aligned_alloc(std::size_t alignment, std::size_t bytes) {
  return counted(__libc_memalign(alignment, bytes));
}

int posix_memalign(void **out, std::size_t alignment, std::size_t bytes) {
  void *block = counted(__libc_memalign(alignment, bytes));
  if (block == nullptr) return ENOMEM;
  *out = block;
  return 0;
}

}  // extern "C"
