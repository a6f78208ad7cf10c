#pragma once

#include <cstdint>

#include "add/entry.h"
#include "add/tally.h"
#include "foundation/progress.h"

namespace add {

// The progress line while content is read.
class ReadingProgress {
 public:
  // `entry` is being read, and `entry_bytes` of it are done.
  void show(const Tally& tally, const Entry& entry, int64_t entry_bytes, int64_t bytes_written);

 private:
  void show_stdin(int64_t bytes_done, int64_t bytes_written);

  const int64_t start_ms_ = now_ms();
  int64_t shown_second_ = 0;
};

}  // namespace add
