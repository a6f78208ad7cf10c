#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>

#include "refdecoder/error.h"

namespace refdecoder {

// A table of zeroed integers that starts on a cache line. A block header may ask for any size, so the memory comes
// from calloc, whose pages cost nothing until they are touched.
template <typename T>
class RefArray {
 public:
  // Holds count * 2^exponent elements. Fails with "Array too big" or "out of memory".
  explicit RefArray(size_t count, int exponent = 0) : size_(count) {
    for (; exponent > 0; --exponent, size_ *= 2) {
      if (size_ > kMaxSize / 2) ref_fail("Array too big");
    }
    if (size_ > kMaxSize) ref_fail("Array too big");
    size_t space = size_ * sizeof(T) + kAlignment;
    block_.reset(std::calloc(space, 1));
    if (!block_) ref_fail("out of memory");
    void* start = block_.get();
    data_ = static_cast<T*>(std::align(kAlignment, size_ * sizeof(T), start, space));
  }

  size_t size() const { return size_; }
  std::span<T> all() { return {data_, size_}; }
  T& operator[](size_t index) { return data_[index]; }
  // The element at the index modulo the size, which must be a power of two.
  T& wrapped(size_t index) { return data_[index & (size_ - 1)]; }

 private:
  static constexpr size_t kAlignment = 64;
  static constexpr size_t kMaxSize = (SIZE_MAX - kAlignment) / sizeof(T);

  struct Free {
    void operator()(void* block) const { std::free(block); }
  };

  std::unique_ptr<void, Free> block_;
  T* data_ = nullptr;
  size_t size_;
};

}  // namespace refdecoder
