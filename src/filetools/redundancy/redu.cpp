// redu: rates files as add would rate the blocks they go into, without compressing or writing anything.

#include <algorithm>
#include <cerrno>
#include <new>
#include <unordered_set>
#include <utility>

#include "archive/block_profile.h"
#include "cli/archiver.h"
#include "engine/array.h"
#include "foundation/console.h"
#include "foundation/filesystem.h"
#include "foundation/numbers.h"
#include "foundation/paths.h"
#include "foundation/progress.h"
#include "hash/hasher.h"
#include "scan/ordering.h"
#include "scan/parallel_scan.h"

namespace {

// Blocks of 16 MiB and fragments of 64 KiB on average, whatever the options say.
BlockLimits standard_limits() { return {"14", 6}; }

// The ratings of the blocks that a file's new fragments joined.
struct RatedFile {
  std::string name;
  int64_t size = 0;
  FileInfo scanned;  // which alone is read

  uint64_t total = 0;
  uint32_t count = 0;
  // Starts above the printed scale of 0..255, so the first sample replaces it. A file without new
  // fragments keeps 256 here and 0 in highest, with a mean of 0.
  uint32_t lowest = 256;
  uint32_t highest = 0;

  // Rounds down: three samples that add up to 500 give 166.
  uint32_t mean() const { return count == 0 ? 0 : static_cast<uint32_t>(total / count); }
  void add_sample(uint32_t rating) {
    total += rating;
    ++count;
    lowest = std::min(lowest, rating);
    highest = std::max(highest, rating);
  }
};

// Compares the truncated means, so files whose exact means are 100.2 and 100.9 tie and go by name.
bool redu_count_name_less(const RatedFile& a, const RatedFile& b) {
  return a.mean() != b.mean() ? a.mean() < b.mean() : a.name < b.name;
}

int64_t total_size(const std::vector<RatedFile>& files) {
  int64_t total = 0;
  for (const RatedFile& file : files) total += file.size;
  return total;
}

// Holds what carries over from file to file: the digests seen so far and the block that is still
// open. One rater must therefore see all files of a run, in reading order, and close_block must
// follow the last of them. A fragment that an earlier file held is not rated again in a later one.
class FileRater {
 public:
  // `total` is for the progress line.
  explicit FileRater(int64_t total) : total_(total) {
    try {
      buffer_.resize(g_buffer);
    } catch (const std::bad_alloc&) {
      // The buffer stays empty.
    }
    // A g_buffer of zero ends here too, as each read would then ask for no bytes.
    if (buffer_.size() > 0) return;
    print_message("88546: GURU allocating io buf of size %u\n", g_buffer);
    stop_with_failure();
  }

  // False, after a message, when the file cannot be read.
  bool rate(RatedFile& rated) {
    ScannedFile file(rated.name, rated.scanned);
    // errno still comes from the opening here, so nothing may be called between the two.
    if (!file && ScannedFile::is_replaced(errno)) {
      print_replaced_file("88574", rated.name);
      // A file that will not be read leaves the expected total, or the progress could not reach
      // its end.
      total_ -= rated.size;
      return false;
    }
    if (!file || !cut_and_sample(file.file(), rated)) {
      print_os_error("88573", rated.name);
      total_ -= rated.size;
      return false;
    }
    show_progress(total_, read_bytes_, closed_bytes_, 0);
    return true;
  }

  // Counts the bytes of a block only once it is full or the run is over. An empty block is left
  // alone, so a call too many does no harm.
  void close_block() {
    if (block_.frags() == 0) return;
    closed_bytes_ += static_cast<int64_t>(block_.bytes());
    show_progress(total_, read_bytes_, closed_bytes_, 0);
    block_.clear();
  }

 private:
  bool cut_and_sample(File& file, RatedFile& rated) try {
    // Clears what a failed read of the file before may have left in the cutter and the hasher.
    begin_fragment();
    starts_file_ = true;
    // A fragment may span two reads: the cutter and the hasher keep their state from one buffer to
    // the next, so the size of the buffer does not move the cuts.
    while (const size_t count = file.read(buffer_.data(), buffer_.size())) {
      for (size_t done = 0; done < count;) {
        const size_t taken = cutter_.take_until_cut(&buffer_[done], count - done);
        hasher_.update(&buffer_[done], taken);
        done += taken;
        if (cutter_.is_complete()) end_fragment(rated);
      }
    }
    // The bytes after the last cut form a fragment as well, though no cut closed it.
    end_fragment(rated);
    return true;
  } catch (const FileError& error) {
    // Leaves the reason where a failed opening leaves it, so that rate can report both in one
    // place.
    errno = error.error_number();
    return false;
  }

  // Both are reset together, so that a digest covers exactly the bytes that the cutter counted.
  void begin_fragment() {
    cutter_.reset();
    hasher_.init();
  }

  void end_fragment(RatedFile& rated) {
    read_bytes_ += cutter_.size();
    print_debug2("88677: done on %s\n", rated.name.c_str());
    // insert tells whether the digest is new. A repeated fragment counts as read, but gives the
    // file no sample and does not join the block.
    if (digests_.insert(hasher_.finalize()).second) add_new_fragment(rated);
    starts_file_ = false;
    begin_fragment();
  }

  // Divides the redundancy by the size in steps of 256 bytes, plus one: a fragment of 65536 bytes
  // divides by 257, and one of 100 bytes by 1, so the divisor is never zero.
  void add_new_fragment(RatedFile& rated) {
    BlockProfile::Newcomer fragment{cutter_.o1(), cutter_.size(),
                                    estimate_traits(cutter_.o1(), cutter_.size(), cutter_.hits())};
    // Only the first fragment of a file carries its size. When that one is a repeat, no later
    // fragment carries it instead.
    if (starts_file_) fragment.file_size = rated.size;
    // Estimated against the block as it stands now, before it may be closed below. The same figure
    // goes to add, even when the fragment then opens a new block.
    const uint32_t redundancy = block_.estimate_redundancy(fragment);
    // A file is rated by its own new fragments, on the scale of a block's rating: the block that they join may hold
    // anything before them.
    const auto rating = static_cast<uint32_t>(redundancy / (cutter_.size() / 256 + 1));
    print_debug2("88741: %03u on %s\n", rating, rated.name.c_str());
    rated.add_sample(rating);

    // The test comes before the add, so a fragment that does not fit becomes the first of the next
    // block.
    if (block_.should_end_before(fragment)) close_block();
    block_.add(fragment, redundancy);
  }

  // Must stay above block_ and cutter_, which are built from it: members are initialised in the
  // order of their declaration.
  const BlockLimits limits_ = standard_limits();
  engine::Array<uint8_t> buffer_;
  std::unordered_set<std::string> digests_;  // of all fragments so far
  BlockProfile block_{limits_};

  // The current fragment
  FragmentCutter cutter_{limits_};
  tamlo_do_hash hasher_ = tamlo_do_hash::from_id(kHashXxh3);
  // True until the first fragment of the current file has ended, whether that was new or a repeat.
  bool starts_file_ = false;

  // Progress
  int64_t total_;
  // Counts repeated fragments too, which closed_bytes_ leaves out.
  int64_t read_bytes_ = 0;
  int64_t closed_bytes_ = 0;
};

// A name with wildcards, which the shell has left as typed, stands for the files of its folder that match it.
ScanFailures scan_argument(DTMap& table, const std::string& argument) {
  const ScanRequest request{.recurse = !g_norecursion};
  if (!has_wildcards(argument)) return myscandir(table, argument, request);
  // A bare pattern gets a folder in front, so that the next line finds a slash to cut at.
  const std::string pattern = argument.find('/') == std::string::npos ? "./" + argument : argument;
  const std::string folder = pattern.substr(0, pattern.find_last_of('/', pattern.find_first_of("*?")) + 1);
  DTMap found;
  ScanFailures failures = myscandir(found, folder, request);
  // The scan went into a table of its own, so that only the matching files reach the caller's.
  for (auto& entry : found) {
    if (!is_folder_name(entry.first) && ispath(pattern, entry.first)) table.insert(std::move(entry));
  }
  return failures;
}

// Sorts pointers into the table, which must not lose entries meanwhile. The order matters to the
// ratings: the first file to hold a fragment is the one rated for it, and the files before decide
// what the open block contains.
std::vector<RatedFile> files_in_reading_order(DTMap& table) {
  std::vector<DTMap::value_type*> entries;
  for (auto& entry : table) {
    entry.second.data = entry.second.size;
    if (!is_folder_name(entry.first)) entries.push_back(&entry);
  }
  if (g_orderby.empty()) {
    std::ranges::sort(entries, size_name_less);
  } else {
    print_message("90362: Sorting files  (orderby |%s|) %s", g_orderby.c_str(), g_desc ? " descending " : "");
    sort_by_orderby(entries);
  }
  std::vector<RatedFile> files;
  for (const auto* entry : entries) {
    print_debug3("88846: %08zu %s\n", files.size(), entry->first.c_str());
    const DT& record = entry->second;
    // Of the scanned record only the device and the inode go into FileInfo; its other members keep
    // their defaults.
    files.push_back(
        {.name = entry->first, .size = record.size, .scanned = {.device = record.device, .inode = record.inode}});
  }
  return files;
}

struct RedundancyReport {
  std::vector<RatedFile> files;  // the least redundant first
  int status = kStatusOk;
};

RedundancyReport reduz(const std::vector<std::string>& folders, DTMap& table) {
  if (folders.empty()) {
    print_debug("88480: reduz i_files size 0\n");
    return {};
  }
  const BlockLimits limits = standard_limits();
  print_message("88506: MIN_FRAGMENT %s MAX_FRAGMENT %s (%s)\n", format_thousands(limits.min_fragment).c_str(),
                format_thousands(limits.max_fragment).c_str(), format_size(limits.max_fragment - 64).c_str());
  ScanFailures failures;
  // A failed scan does not stop the run: what was found is still rated, and the failure shows in
  // the status.
  for (const std::string& folder : folders) failures.merge(scan_argument(table, folder));
  clear_progress_line();

  std::vector<RatedFile> files = files_in_reading_order(table);
  const int64_t total = total_size(files);
  print_message("90376: Processing %s (%s) in %s files\n", format_thousands(total).c_str(), format_size(total).c_str(),
                format_thousands(std::ssize(files)).c_str());
  FileRater rater(total);
  int64_t unreadable = 0;
  // Adds 1 for each file that rate refuses. Such a file stays in the list and is printed with the
  // samples it has, if any.
  for (RatedFile& file : files) unreadable += !rater.rate(file);
  // Counts the last block, which no further fragment will close.
  rater.close_block();

  std::ranges::sort(files, redu_count_name_less);
  // Unreadable files and failed scans each give a status; the higher one is reported.
  return {std::move(files), std::max(count_as_status(unreadable), failures.status())};
}

}  // namespace

int Archiver::redu() {
  const int64_t start_ms = now_ms();
  const RedundancyReport report = reduz(files, edt);
  print_message("\n");
  print_message("62925: Average redundancy [0..255]. 0='random', 255='very compressible'\n");
  for (const RatedFile& file : report.files) {
    print_message("62891: %03u [%03u...%03u] %10s %s\n", file.mean(), file.lowest, file.highest,
                  format_size(file.size).c_str(), file.name.c_str());
  }
  const int64_t total = total_size(report.files);
  // The added millisecond keeps the divisor above zero: a run that ends within the same
  // millisecond counts as 0.001 seconds.
  const double seconds = (now_ms() - start_ms + 1) / 1000.0;
  print_message("88807: Redu time %1.3f (%s) / %s (%s) @ %s/s\n", seconds,
                format_hms(static_cast<int>(seconds)).c_str(), format_thousands(total).c_str(),
                format_size(total).c_str(), format_thousands(static_cast<int64_t>(total / seconds)).c_str());
  return report.status;
}
