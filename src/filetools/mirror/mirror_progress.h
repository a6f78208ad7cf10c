#pragma once

#include <cstdint>

namespace mirror {

// The progress lines of the copy passes. Prints nothing under -noeta.
class MirrorProgress {
 public:
  // The totals of all slaves together.
  MirrorProgress(int64_t total_files, int64_t total_bytes);

  // A file that needs no copy.
  void skip_file(int64_t size);

  // A copy of `size` bytes. A large one gets a bar of its own.
  void begin_copy(int64_t size);
  void advance_copy(int64_t bytes);
  void end_copy();

 private:
  void print_steps() const;

  const int64_t total_files_;
  const int64_t total_bytes_;
  const int64_t start_ms_;
  int64_t done_files_ = 0;
  int64_t done_bytes_ = 0;
  int shown_percent_ = 0;

  int64_t bar_size_ = 0;  // 0 without a bar
  int64_t bar_done_ = 0;
  int bar_dots_ = 0;
};

}  // namespace mirror
