/*
 * Counts the files and bytes a mirror run has dealt with and prints how far it is. A file goes
 * either through skip_file() or through begin_copy(), advance_copy() per block and end_copy(),
 * which share the same counters; begin_copy() must come first, as it resets the bar.
 */
#include "filetools/mirror/mirror_progress.h"

#include <algorithm>
#include <string>

#include "foundation/console.h"
#include "foundation/numbers.h"
#include "foundation/progress.h"
#include "foundation/terminal.h"
#include "options/options.h"

namespace mirror {
namespace {

constexpr int kBarDots = 50;
constexpr int64_t kLargeFile = 100'000'000;

// The added 1 allows a total of 0 and keeps a finished run at 99: 200 of 200 gives 20000 / 201.
int percent_of(int64_t done, int64_t total) { return static_cast<int>(done * 100.0 / (total + 1)); }

}  // namespace

MirrorProgress::MirrorProgress(int64_t total_files, int64_t total_bytes)
    : total_files_(total_files), total_bytes_(total_bytes), start_ms_(now_ms()) {}

void MirrorProgress::skip_file(int64_t size) {
  ++done_files_;
  done_bytes_ += size;
  const int percent = percent_of(done_files_, total_files_);
  // As shown_percent_ starts at 0, a line for 0 % is never printed, which also keeps the division
  // by percent below from a zero divisor.
  if (g_noeta || percent % 10 != 0 || percent <= shown_percent_) return;
  shown_percent_ = percent;
  const int64_t elapsed_ms = now_ms() - start_ms_;
  // 20 s spent at 40 % make 50 s in all, so 30 s are left.
  const auto seconds_left = static_cast<int>((elapsed_ms * 100 / percent - elapsed_ms) / 1000);
  print_message("[%02d %%] %10s / %s (%11s / %s [%02d %%]) ETA %s\n", percent, format_thousands(done_files_).c_str(),
                format_thousands(total_files_).c_str(), format_size(done_bytes_).c_str(),
                format_size(total_bytes_).c_str(), percent_of(done_bytes_, total_bytes_),
                format_hms(seconds_left).c_str());
}

void MirrorProgress::begin_copy(int64_t size) {
  bar_size_ = !g_noeta && size > kLargeFile && get_terminal_columns() >= kBarDots ? size : 0;
  bar_done_ = bar_dots_ = 0;
  if (bar_size_ > 0) print_message("%-10s", format_size(size).c_str());
}

void MirrorProgress::advance_copy(int64_t bytes) {
  done_bytes_ += bytes;
  if (bar_size_ == 0) return print_steps();
  // A source that is read a second time advances the bar twice, so it is held at its size.
  bar_done_ = std::min(bar_done_ + bytes, bar_size_);
  for (; bar_dots_ < bar_done_ * kBarDots / bar_size_; ++bar_dots_) print_message(".");
}

void MirrorProgress::end_copy() {
  ++done_files_;
  // The 60 blanks cover the ten columns of the size and the 50 dots.
  if (bar_size_ > 0) print_message("\r%60s\r", "");
  print_steps();
}

void MirrorProgress::print_steps() const {
  if (!g_noeta) print_progress_steps(done_bytes_, total_bytes_, start_ms_);
}

}  // namespace mirror
