/*
 * Scans each path into a table of its own, in turn or on several threads, and hashes the files if
 * asked. Either way a path goes through scan_one, where a ScanJob drives a TreeWalker and keeps
 * what it accepts; myscandir takes the same route for a single path and then moves the entries
 * into a map. Each job fills its own ScannedFolder, while the ScanDisplay that parallel jobs share
 * takes a lock. The file and byte totals of scan_folders are filled in only after a path's walk
 * has ended.
 */
#include "scan/parallel_scan.h"

#include <algorithm>
#include <mutex>

#include "foundation/console.h"
#include "foundation/numbers.h"
#include "foundation/paths.h"
#include "foundation/progress.h"
#include "foundation/run_end.h"
#include "foundation/selection.h"
#include "foundation/text.h"
#include "foundation/work_queue.h"
#include "hash/file_hash.h"
#include "options/options.h"
#include "scan/tree_walker.h"

namespace {

constexpr size_t kMaxScanThreads = 32;

// The running totals of the scans that are under way, one row each, redrawn in place. Thread-safe.
class ScanDisplay {
 public:
  ScanDisplay(size_t rows, bool hashing) : hashing_(hashing), rows_(rows) {}

  // Redraws at every 1000th file of a row, or every 100th when hashing, where files take longer to
  // come by.
  void count(size_t row, int64_t size) {
    const std::lock_guard lock(mutex_);
    rows_[row].bytes += size;
    if (++rows_[row].files % (hashing_ ? 100 : 1000) == 0 && !g_noeta) draw();
  }

 private:
  struct Row {
    int64_t bytes = 0;
    int64_t files = 0;
  };

  // Runs with mutex_ held and then takes the console lock. A thread that called count while
  // holding the console lock would take the two in the opposite order and could deadlock.
  void draw() const {
    // Counts from the global start time, not from the start of this scan, and is at least 1
    // because the rate divides by it.
    const int64_t seconds = std::max<int64_t>((now_ms() - start_time_ms) / 1000, 1);
    const auto lock = lock_console();
    for (size_t i = 0; i < rows_.size(); ++i) {
      const std::string totals = format_text("|%02zu|%10s %12s", i, format_size(rows_[i].bytes).c_str(),
                                             format_thousands(rows_[i].files).c_str());
      if (hashing_) {
        print_message("%s %s @ %10s/s\n", chosen_hash_name.c_str(), totals.c_str(),
                      format_size(rows_[i].bytes / seconds).c_str());
      } else {
        print_message("%s\n", totals.c_str());
      }
    }
    // Back to the first row, so that the next drawing covers this one. Whoever prints after the
    // last drawing has to move below the rows first.
    move_cursor_up(rows_.size());
  }

  const bool hashing_;
  std::mutex mutex_;
  std::vector<Row> rows_;  // guarded by mutex_
};

bool is_skipped_path(const std::string& path) {
  if (contains(path, ":$DATA")) {
    if (g_verbose) print_naming({path}, "57412: Skip :$DATA ----> %s\n", path.c_str());
    return true;
  }
  if (!g_forcezfs && is_in_snapshot_folder(path)) {
    if (g_verbose) print_naming({path}, "57419: Skip .zfs ----> %s\n", path.c_str());
    return true;
  }
  return false;
}

// The scan of one argument.
class ScanJob {
 public:
  ScanJob(ScannedFolder& folder, const ScanRequest& request, ScanDisplay& display, size_t row)
      : folder_(folder), table_(folder.table), request_(request), display_(display), row_(row) {}

  ScanFailures scan(const std::string& path) {
    if (!request_.recurse) print_debug3("56571: myscandir of %s\n", path.c_str());
    if (is_skipped_path(path)) {
      // Skipped is not the same as empty.
      if (!g_ignore) {
        // Held across both prints, so that no other thread's output lands between the path and the
        // rest of the message.
        const auto lock = lock_console();
        print_name(path, stderr);
        print_raw(": not scanned, because of its name\n", stderr);
      }
      // Recorded even under g_ignore, which silences the message but not the failure.
      failures_.add_failed_path(path);
      return failures_;
    }
    TreeWalker walker{
        .prunes = is_skipped_path,
        .visit = [this](const std::string& name, const FileInfo& info) { add_scanned_file_parallel(name, info); },
        .failures = failures_,
        .recurse = request_.recurse};
    // Replaces the plain pruning test with one that also notes each path it cuts off, and records
    // every folder the walk meets. overlapping_folders later compares these notes between the
    // trees.
    if (request_.notes_folders) {
      walker.prunes = [this](const std::string& name) {
        if (!is_skipped_path(name)) return false;
        folder_.folders_met.pruned_paths.push_back(name);
        return true;
      };
      walker.meets_folder = [this](const struct stat& status) {
        FoldersMet& met = folder_.folders_met;
        if (!met.top) met.top = FileStamp::of(status);  // the walk meets the top first
        met.entered.add(status);
      };
    }
    walker.walk(path);
    return failures_;
  }

 private:
  // The hash is computed here, on the scanning thread and before the count, so the display shows
  // bytes already hashed. Folders get an empty hash.
  void add_scanned_file_parallel(const std::string& name, const FileInfo& info) {
    if (!accepts(name, info.size)) return;
    table_.push_back({name, info, request_.hash && !is_folder_name(name) ? hash_of(name, info) : ""});
    display_.count(row_, info.size);
  }

  // The filter is optional and comes first. The name tests follow for every entry, and the size
  // bounds at the end are put to files only: a folder that got this far passes whatever its size.
  bool accepts(const std::string& name, int64_t size) const {
    if (request_.filter != nullptr && !request_.filter->is_file_selected(name, size)) {
      print_debug3("56021: discarded %s\n", name.c_str());
      return false;
    }
    if ((!g_715 && contains(name, ":$DATA")) || (!g_forcezfs && is_in_snapshot_folder(name))) return false;
    if (is_folder_name(name) || is_within_size_bounds(size)) return true;
    print_debug("27072: (-minsize/-maxsize) out of bounds %19s %s\n", format_thousands(size).c_str(), name.c_str());
    return false;
  }

  // A file without a digest is a failed path, yet its entry stays in the table with an empty
  // `hexhash`. One that changed while being read keeps its digest and is counted as unsteady, so
  // callers must look at the failures before they trust a hash.
  std::string hash_of(const std::string& name, const FileInfo& info) {
    print_debug3("57372: filehash on %s\n", name.c_str());
    const int64_t start_ms = now_ms();
    HashProgress progress(start_ms, info.size);
    FileHash hash = filehash(tamlo_do_hash::from_id(chosen_hash_type), name, &progress, false, &info);
    print_verbose("%s: |%s| [%zu] %6.3f %s\n", chosen_hash_name.c_str(), hash.digest.c_str(), row_,
                  seconds_since(start_ms), name.c_str());
    if (hash.digest.empty()) failures_.add_failed_path(name);
    if (hash.changed_while_read) failures_.add_unsteady_file();
    // The digest is a member of a local, which a plain return would copy.
    return std::move(hash.digest);
  }

  ScannedFolder& folder_;
  std::vector<ScannedEntry>& table_;
  const ScanRequest& request_;
  ScanDisplay& display_;
  const size_t row_;
  ScanFailures failures_;
};

ScannedFolder scan_one(const std::string& path, const ScanRequest& request, ScanDisplay& display, size_t row) {
  const int64_t start_ms = now_ms();
  ScannedFolder folder;
  // The job writes entries and folder notes straight into `folder` through references; only the
  // failures come back as a result.
  folder.failures = ScanJob(folder, request, display, row).scan(path);
  folder.milliseconds = now_ms() - start_ms;
  return folder;
}

// Folders and ":$DATA" names stay in the table but out of the totals: a/, a/x of 10 bytes and
// a/y:$DATA of 4 give 1 file and 10 bytes.
void count_files(ScannedFolder& folder, const char* trace) {
  for (const auto& [name, info, hexhash] : folder.table) {
    print_debug3("%s %s\n", trace, name.c_str());
    if (is_folder_name(name) || contains(name, ":$DATA")) continue;
    ++folder.files;
    folder.bytes += info.size;
  }
}

std::vector<ScannedFolder> scan_in_turn(const std::vector<std::string>& paths, const ScanRequest& request) {
  // One row serves all the paths, so the running totals carry on from one path to the next.
  ScanDisplay display(1, request.hash);
  std::vector<ScannedFolder> folders;
  for (const std::string& path : paths) {
    if (!g_noeta) {
      print_timestamp();
      print_naming({path}, "59795: Scan dir <<%s>>\n", path.c_str());
    }
    count_files(folders.emplace_back(scan_one(path, request, display, 0)), "58020:");
  }
  return folders;
}

void announce_threads(const std::vector<std::string>& paths) {
  print_message("59716: Creating %s scan threads\n", format_thousands(paths.size()).c_str());
  if (!g_noeta) {
    hide_cursor();
    for (size_t i = 0; i < paths.size(); ++i) {
      print_timestamp();
      print_message("59722: Scan dir |%08zu| <<%s>>\n", i, paths[i].c_str());
    }
  }
  print_message("\n");
}

std::vector<ScannedFolder> scan_at_once(const std::vector<std::string>& paths, const ScanRequest& request) {
  const int64_t start_ms = now_ms();
  announce_threads(paths);
  // A row for each argument, or for each thread when there are more arguments than that.
  const size_t rows = std::min(paths.size(), kMaxScanThreads);
  ScanDisplay display(rows, request.hash);
  // Sized before the threads start, so each writes to an element of its own without a lock, and
  // the results keep the order of the arguments whichever scan ends first.
  std::vector<ScannedFolder> folders(paths.size());
  try {
    parallel_for(paths.size(), rows, [&](size_t i, size_t worker) {
      // With 5 paths there are 5 rows and path i uses row i. With 40 there are 32, and a row
      // belongs to a worker, adding up the paths it takes one after another.
      folders[i] = scan_one(paths[i], request, display, rows == paths.size() ? i : worker);
      // A scan of less than a millisecond thus reports 1 and not 0.
      ++folders[i].milliseconds;
    });
  } catch (const ThreadNotStarted&) {
    // announce_threads may have hidden the cursor, and the exception leaves this function, so it
    // is shown again first.
    show_cursor();
    print_message("37634: Error creating thread\n");
    throw;
  }

  if (!g_noeta) {
    // Drawing leaves the cursor on the first row; without this step the closing lines would
    // overwrite the totals.
    move_cursor_down(rows);
    show_cursor();
  }
  print_message("\n");
  print_message("59805: Parallel scan ended in %f s\n", seconds_since(start_ms));
  for (ScannedFolder& folder : folders) count_files(folder, "57984:");
  return folders;
}

}  // namespace

int FolderScan::status() const {
  ScanFailures all;
  for (const ScannedFolder& folder : folders) all.merge(folder.failures);
  return all.status();
}

// Tries the pairs in the order (0,1), (0,2), (1,2) and stops at the first that overlaps. The
// number of pairs grows with the square of the number of trees.
std::optional<std::pair<size_t, size_t>> FolderScan::overlapping_folders() const {
  for (size_t i = 0; i < folders.size(); ++i) {
    for (size_t j = i + 1; j < folders.size(); ++j) {
      if (share_a_folder({&folders[i].folders_met, &folders[j].folders_met})) return std::pair(i, j);
    }
  }
  return std::nullopt;
}

FolderScan scan_folders(const std::vector<std::string>& paths, const ScanRequest& request) {
  if (paths.empty()) {
    print_debug("28403: files.size zero\n");
    return {};
  }
  const int64_t start_ms = now_ms();
  // Initializers in braces are evaluated from left to right, so the scan has finished when the
  // time is taken. Moving the time ahead of it would measure nothing.
  return {.folders = g_ssd ? scan_at_once(paths, request) : scan_in_turn(paths, request),
          .milliseconds = now_ms() - start_ms};
}

ScanFailures myscandir(DTMap& table, const std::string& path, const ScanRequest& request) {
  ScanDisplay display(1, request.hash);
  ScannedFolder folder = scan_one(path, request, display, 0);
  for (auto& [name, info, hexhash] : folder.table) {
    // The entries come in name order, which makes the end a good hint for a table that starts
    // empty. A record already there under the same name is replaced whole, including fields that
    // are not set here.
    table.insert_or_assign(table.end(), std::move(name),
                           DT{.date = info.date,
                              .size = info.size,
                              .attr = info.attr,
                              .hexhash = std::move(hexhash),
                              .device = info.device,
                              .inode = info.inode});
  }
  return folder.failures;
}
