/*
 * Finds files with equal content while hashing as few as possible. The list is sorted by size,
 * files that share their size with a neighbour are hashed, the rest are dropped, and a last sort
 * puts equal hashes side by side. The steps work in place on one list inside the result, and each
 * relies on the order or the hashes left by the one before. Failures, counts and time are gathered
 * in the same result.
 */
#include "filetools/listing/duplicate_search.h"

#include <algorithm>
#include <tuple>
#include <utility>

#include "foundation/console.h"
#include "foundation/dates.h"
#include "foundation/numbers.h"
#include "foundation/progress.h"
#include "foundation/terminal.h"
#include "hash/file_hash.h"
#include "options/options.h"
#include "scan/ordering.h"

namespace listing {
namespace {

enum class Column { kSize, kHash };

void trace_list(const char* prefix, const DirEntries& files, Column column) {
  // The debug flag is part of the loop condition, so without it no value is formatted at all.
  for (size_t i = 0; g_debug3 && i < files.size(); ++i) {
    const std::string value = column == Column::kSize ? format_thousands(files[i].size) : files[i].hash;
    print_message("%s %08zu  %s %s\n", prefix, i, value.c_str(), files[i].name.c_str());
  }
}

// A percentage and a row of dots that grows with it.
class HashingBar {
 public:
  explicit HashingBar(int64_t total) : total_(total) {}

  void show(const char* message_number, int64_t done) {
    constexpr int kLabelWidth = 10;
    // The added 1 avoids a division by zero when there is nothing to hash, and keeps the share
    // below 1 when all is done. With a total of 99 and 50 done the share is 0.5: 50 percent, and
    // on a width of 80 a length of 40, drawn as 30 dots after the label.
    const double share = static_cast<double>(done) / (static_cast<double>(total_) + 1);
    const int percent = static_cast<int>(share * 100), length = static_cast<int>(share * width_);
    // Dots are sent only when the percentage has risen since they were last drawn. Otherwise just
    // the label is rewritten, and as the line ends in a carriage return, the dots already on
    // screen stay there.
    const bool grows = length > kLabelWidth && percent > drawn_percent_;
    if (grows) drawn_percent_ = percent;
    print_message("%s Done %03d %s\r", message_number, percent,
                  std::string(grows ? length - kLabelWidth : 0, '.').c_str());
  }

 private:
  static int usable_width() {
    const int width = get_terminal_columns() - 2;
    // Falls back to 80 when the terminal reports a width too small to draw in, or none.
    return width > 9 ? width : 80;
  }

  const int64_t total_;
  const int width_ = usable_width();
  int drawn_percent_ = 0;
};

class DuplicateFinder {
 public:
  explicit DuplicateFinder(DirEntries files) : search_{.files = std::move(files)} {}

  // Callable only on an expiring finder, because it moves the result out and leaves the finder
  // empty.
  DuplicateSearch run() && {
    sort_by_size();
    hash_candidates();
    drop_unhashed();
    bring_duplicates_together();
    return std::move(search_);
  }

 private:
  // The range check lets callers pass 0 or one past the last index; both give false.
  bool follows_same_size(size_t i) const { return i > 0 && i < files_.size() && files_[i].size == files_[i - 1].size; }
  // Looks at both neighbours, so the first file of a run counts as well. For sizes 5, 7, 7, 9 the
  // candidates are indexes 1 and 2. This holds only while equal sizes are adjacent.
  bool is_candidate(size_t i) const { return follows_same_size(i) || follows_same_size(i + 1); }

  void sort_by_size() {
    print_debug3("60211: Pre-sort\n");
    trace_list("60213: PRE", files_, Column::kSize);
    std::ranges::sort(files_, chunk_key_less);
    print_debug3("60218: Post-sort\n");
    trace_list("60220: POST", files_, Column::kSize);
  }

  void hash_candidates() {
    int64_t candidate_bytes = 0;
    // Adds up the bytes to be hashed beforehand, because the bar needs its total before the first
    // file.
    for (size_t i = 0; i < files_.size(); ++i) candidate_bytes += is_candidate(i) ? files_[i].size : 0;
    print_message("\n");
    print_message("60290: Start checksumming %s / %s bytes ...\n", format_thousands(std::ssize(files_)).c_str(),
                  format_thousands(candidate_bytes).c_str());

    HashingBar bar(candidate_bytes);
    const int64_t start_ms = now_ms();
    for (size_t i = 0; i < files_.size(); ++i) {
      if (is_candidate(i)) hash_file(i, bar);
    }
    search_.milliseconds = now_ms() - start_ms;
  }

  void hash_file(size_t i, HashingBar& bar) {
    DirEntry& file = files_[i];
    // Tells the first file of a run of equal sizes from its followers; this only selects message
    // numbers and does not affect the hashing.
    const bool opens_run = !follows_same_size(i);
    print_debug3("%s filehash on %s\n", opens_run ? "60222:" : "60261:", file.name.c_str());
    file.hash = filehash(hasher_, file.name, nullptr, false, &file.scanned).digest;
    // An empty digest is the sign of failure. The path is recorded here, since the entry itself is
    // dropped later.
    if (file.hash.empty()) search_.unreadable.add_failed_path(file.name);
    // Unreadable files are counted too, with their full size, so the progress still reaches the
    // total computed beforehand.
    ++search_.hashed_files;
    search_.hashed_bytes += file.size;
    if (g_debug3) {
      print_message(opens_run ? "60291: %08zu HASH %s %s %19s %s\n" : "60330: %08zu HASH-2 %s %s %19s %s\n", i,
                    file.hash.c_str(), format_date(file.date).c_str(), format_thousands(file.size).c_str(),
                    file.name.c_str());
    } else if (!g_noeta) {
      bar.show(opens_run ? "60294:" : "60333:", search_.hashed_bytes);
    }
  }

  // Files that could not be read go too: their empty hashes are equal, and prove nothing.
  void drop_unhashed() {
    print_debug3("60361: Hash taken %08ld %s\n", search_.hashed_files, format_thousands(search_.hashed_bytes).c_str());
    print_debug3("60362: Before shrink %s\n", format_thousands(std::ssize(files_)).c_str());
    print_debug3("60363: Time %f\n", search_.milliseconds / 1000.0);
    trace_list("60365: before shrink", files_, Column::kHash);
    // Files that were never candidates go as well, as their hash was never filled in. A file may
    // be left alone in its size here, when its only partner could not be read.
    const size_t dropped = std::erase_if(files_, [](const DirEntry& file) { return file.hash.empty(); });
    for (size_t i = 0; g_debug3 && i < files_.size(); ++i) {
      print_message("60371: %zu size %s <<%s>>\n", i, format_thousands(files_[i].size).c_str(), files_[i].hash.c_str());
    }
    print_verbose("60374: Limit founded %ld\n", dropped > 0 ? std::ssize(files_) : -1);
    print_debug3("60385: After shrink %s\n", format_thousands(std::ssize(files_)).c_str());
    trace_list("60387: After shrinking", files_, Column::kHash);
  }

  void bring_duplicates_together() {
    std::ranges::sort(files_, [](const DirEntry& a, const DirEntry& b) {
      // Exchanging a and b for the hash alone makes it fall while size and name rise: at equal
      // size "ff" comes before "0a". Names settle the order among duplicates, so it does not
      // depend on the sort.
      return std::tie(a.size, b.hash, a.name) < std::tie(b.size, a.hash, b.name);
    });
    print_debug3("60392: After re-sort %s\n", format_thousands(std::ssize(files_)).c_str());
    trace_list("60388: After re-sort", files_, Column::kHash);
  }

  DuplicateSearch search_;
  // Refers into this same object, so a copied or moved finder would still work on the list of the
  // old one.
  DirEntries& files_ = search_.files;
  const tamlo_do_hash hasher_ = tamlo_do_hash::from_id(chosen_hash_type);
};

}  // namespace

DuplicateSearch search_duplicates(DirEntries files) { return DuplicateFinder(std::move(files)).run(); }

}  // namespace listing
