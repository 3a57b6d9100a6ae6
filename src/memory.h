// Every allocation the library makes, libpng's included, goes through here,
// so that there is one place that owns the policy.
#pragma once

#include <cstddef>
#include <memory>

namespace zoetra {

void *allocate(std::size_t bytes);
void *allocate_zeroed(std::size_t bytes);
void release(void *block) noexcept;

struct Release {
  template <class T>
  void operator()(T *block) const noexcept {
    release(block);
  }
};

// An owned, zero-filled array of count elements of a trivial type.
template <class T>
using Buffer = std::unique_ptr<T[], Release>;

template <class T>
Buffer<T> allocate_buffer(std::size_t count) {
  return Buffer<T>(static_cast<T *>(allocate_zeroed(count * sizeof(T))));
}

}  // namespace zoetra
