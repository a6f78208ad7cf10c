#pragma once

#include <algorithm>
#include <cstdint>

#include "refdecoder/bytes.h"

namespace refdecoder {

// Stands for a byte where there is none left.
inline constexpr int kEnd = -1;

// A source of bytes that is only read forwards. By itself it reads from memory, which must outlive it.
class RefReader {
 public:
  explicit RefReader(Bytes bytes = {}) { set_window(bytes); }
  virtual ~RefReader() = default;
  RefReader(const RefReader&) = delete;
  RefReader& operator=(const RefReader&) = delete;

  // The next byte, or kEnd.
  int get() {
    const Bytes byte = take(1);
    return byte.empty() ? kEnd : byte[0];
  }

  // The next bytes, at most `limit` and none only at the end. They are valid until the next read.
  Bytes take(size_t limit) {
    if (window_.empty()) set_window(fetch(window_end_));
    const Bytes taken = window_.first(std::min(limit, window_.size()));
    window_ = window_.subspan(taken.size());
    return taken;
  }

  // The number of bytes delivered so far, which is the offset of the next one.
  uint64_t count() const { return window_end_ - window_.size(); }

 private:
  // The bytes from the given offset on, as many as are convenient; none at the end.
  virtual Bytes fetch(uint64_t /*offset*/) { return {}; }

  void set_window(Bytes bytes) {
    window_ = bytes;
    window_end_ += bytes.size();
  }

  Bytes window_;
  uint64_t window_end_ = 0;
};

}  // namespace refdecoder
