#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <type_traits>

#include "engine/error.h"

namespace engine {

// Asks the kernel to back the range with huge pages where it can.
void advise_huge_pages(void* bytes, size_t count);

// A zero-filled array that starts on a 64-byte boundary and has at least 64 spare bytes behind it.
// The pages of a large one cost nothing until they are touched.
template <typename T>
class Array {
  static_assert(std::is_trivial_v<T>);

 public:
  explicit Array(size_t count = 0, int doublings = 0) { resize(count, doublings); }
  Array(const Array&) = delete;
  Array& operator=(const Array&) = delete;

  // Replaces the content with count * 2^doublings zeros. Throws "Array too big" or "Out of memory".
  void resize(size_t count, int doublings = 0) {
    allocation_.reset();
    elements_ = nullptr;
    count_ = 0;
    for (; doublings > 0; --doublings, count *= 2) {
      if (count > SIZE_MAX / 2) throw_engine_error("Array too big");
    }
    if (count == 0) return;
    if (count > (SIZE_MAX - 2 * kAlignment) / sizeof(T)) throw_engine_error("Array too big");

    allocation_.reset(static_cast<char*>(std::calloc(count * sizeof(T) + 2 * kAlignment, 1)));
    if (!allocation_) throw_engine_error("Out of memory");
    const size_t align_gap = kAlignment - reinterpret_cast<uintptr_t>(allocation_.get()) % kAlignment;
    elements_ = reinterpret_cast<T*>(allocation_.get() + align_gap);
    count_ = count;
  }

  // For a large array that is about to be used all over and at random: far fewer page faults and TLB misses.
  void prefer_huge_pages() { advise_huge_pages(elements_, count_ * sizeof(T)); }

  size_t size() const { return count_; }
  T* data() { return elements_; }
  const T* data() const { return elements_; }
  T& operator[](size_t i) { return elements_[i]; }
  const T& operator[](size_t i) const { return elements_[i]; }
  // The element at `i` modulo the size, which must be a power of two.
  T& masked(size_t i) { return elements_[i & (count_ - 1)]; }

 private:
  static constexpr size_t kAlignment = 64;
  struct Free {
    void operator()(char* bytes) const { std::free(bytes); }
  };

  std::unique_ptr<char, Free> allocation_;
  T* elements_ = nullptr;
  size_t count_ = 0;
};

}  // namespace engine
