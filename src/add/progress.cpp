/*
 * Shows progress while content is read: ordinary entries go to the shared progress line, standard
 * input gets a running line of its own, at most once a second.
 */
#include "add/progress.h"

#include <algorithm>
#include <utility>

#include "foundation/console.h"
#include "foundation/numbers.h"
#include "options/options.h"

namespace add {

void ReadingProgress::show(const Tally& tally, const Entry& entry, int64_t entry_bytes, int64_t bytes_written) {
  constexpr int64_t kLargeFile = 100'000'000;
  if (g_noeta) return;
  if (entry.source == Entry::Source::kStandardInput) return show_stdin(tally.bytes_done, bytes_written);
  const int64_t size = entry.file().size;
  // Dividing the size first avoids a large product. With 5,000,000 of 250,000,000 bytes done this
  // gives 5,000,000 / 2,500,000 + 1 = 3; smaller files pass -1.
  const int percent = size > kLargeFile ? static_cast<int>(std::min(entry_bytes / (size / 100) + 1, int64_t{100})) : -1;
  print_progress(tally.bytes_expected, tally.bytes_done, bytes_written, percent);
}

void ReadingProgress::show_stdin(int64_t bytes_done, int64_t bytes_written) {
  const int64_t seconds = (now_ms() - start_ms_) / 1000;
  // Leaving at zero seconds also protects the division for the speed below.
  if (seconds <= 0 || std::exchange(shown_second_, seconds) == seconds) return;
  print_message("63103: So far in=%10s out=%10s (ratio %8.2f %%) @ %10s /s\r", format_size(bytes_done).c_str(),
                format_size(bytes_written).c_str(),
                static_cast<double>(bytes_written) * 100 / static_cast<double>(bytes_done + 1),
                format_size(bytes_done / seconds).c_str());
}

}  // namespace add
