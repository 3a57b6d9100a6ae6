// Every allocation the library makes, libpng's included, goes through here,
// so that there is one place that owns the policy: the allocation functions
// below, and each handle's budget, charged before a block is allocated.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace zoetra {

void *allocate(std::size_t bytes);
void *allocate_zeroed(std::size_t bytes);
// A large buffer, not filled, whose pages are taken as it is written: on
// Linux in huge pages where the system offers them, so that writing it
// first faults once for every 2 MiB rather than every 4 KiB.
void *allocate_large(std::size_t bytes);
// The same for memory the handle can do without (an inflater's, whose
// handle then decodes as without one).
void *allocate_spare(std::size_t bytes);
void release(void *block) noexcept;

// What one handle's memory may come to, and what it holds now.
class MemoryBudget {
 public:
  // 0: no limit.
  void set_limit(uint64_t bytes) { limit_ = bytes; }
  // False, with nothing charged, when `bytes` more would pass the limit;
  // the refusal is remembered.
  bool charge(std::size_t bytes) noexcept;
  // For memory the handle can do without: charged only when `keep` bytes
  // stay available beside it; a refusal is not remembered.
  bool charge_spare(std::size_t bytes, uint64_t keep) noexcept;
  void refund(std::size_t bytes) noexcept { held_.fetch_sub(bytes, std::memory_order_relaxed); }
  // What may still be charged: all of it without a limit.
  uint64_t available() const {
    const uint64_t held = held_.load(std::memory_order_relaxed);
    if (limit_ == 0) return UINT64_MAX;
    return held < limit_ ? limit_ - held : 0;
  }
  // A charge was refused since the last call to forget_refusal().
  bool refused() const { return refused_.load(std::memory_order_relaxed); }
  void forget_refusal() { refused_.store(false, std::memory_order_relaxed); }

 private:
  uint64_t limit_ = 0;
  std::atomic<uint64_t> held_{0};
  std::atomic<bool> refused_{false};
};

// Releases a buffer and refunds its bytes to the budget it was charged to.
struct Release {
  MemoryBudget *budget = nullptr;
  std::size_t bytes = 0;

  template <class T>
  void operator()(T *block) const noexcept {
    release(block);
    if (budget != nullptr) budget->refund(bytes);
  }
};

// An owned, zero-filled array of count elements of a trivial type.
template <class T>
using Buffer = std::unique_ptr<T[], Release>;

inline bool MemoryBudget::charge(std::size_t bytes) noexcept {
  const uint64_t held = held_.fetch_add(bytes, std::memory_order_relaxed) + bytes;
  if (limit_ != 0 && held > limit_) {
    held_.fetch_sub(bytes, std::memory_order_relaxed);
    refused_.store(true, std::memory_order_relaxed);
    return false;
  }
  return true;
}

inline bool MemoryBudget::charge_spare(std::size_t bytes, uint64_t keep) noexcept {
  const uint64_t held = held_.fetch_add(bytes, std::memory_order_relaxed) + bytes;
  if (limit_ != 0 && (held > limit_ || limit_ - held < keep)) {
    held_.fetch_sub(bytes, std::memory_order_relaxed);
    return false;
  }
  return true;
}

// Null when the budget refuses it or memory runs out.
template <class T>
Buffer<T> allocate_buffer(MemoryBudget &budget, std::size_t count) {
  if (count > SIZE_MAX / sizeof(T)) return Buffer<T>();
  const std::size_t bytes = count * sizeof(T);
  if (!budget.charge(bytes)) return Buffer<T>();
  T *block = static_cast<T *>(allocate_zeroed(bytes));
  if (block == nullptr) {
    budget.refund(bytes);
    return Buffer<T>();
  }
  return Buffer<T>(block, Release{&budget, bytes});
}

// The same from allocate_large, not filled: for a large buffer always
// written before it is read.
template <class T>
Buffer<T> allocate_large_buffer(MemoryBudget &budget, std::size_t count) {
  if (count > SIZE_MAX / sizeof(T)) return Buffer<T>();
  const std::size_t bytes = count * sizeof(T);
  if (!budget.charge(bytes)) return Buffer<T>();
  T *block = static_cast<T *>(allocate_large(bytes));
  if (block == nullptr) {
    budget.refund(bytes);
    return Buffer<T>();
  }
  return Buffer<T>(block, Release{&budget, bytes});
}

}  // namespace zoetra
