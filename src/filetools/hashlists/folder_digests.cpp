/*
 * Prints one digest for each first-level sub-folder of a single argument, then two for the whole
 * tree. The top is listed without recursion, each sub-folder is scanned and hashed in turn, and
 * the files directly in the top come last. All files pass through hash_files, which feeds the
 * global digest and gathers the files, bytes and status, so the global lines must wait for the
 * last batch. Scanning, hashing and printing each add to a time of their own for the closing
 * statistics.
 */
#include "filetools/hashlists/folder_digests.h"

#include <algorithm>

#include "filetools/hashlists/hashed_files.h"
#include "foundation/console.h"
#include "foundation/numbers.h"
#include "foundation/paths.h"
#include "foundation/progress.h"
#include "foundation/scoped_override.h"
#include "foundation/text.h"
#include "scan/folder_scanner.h"

namespace hashlists {
namespace {

// Adds the time until the end of its scope to a total.
class Stopwatch {
 public:
  // Keeps a reference, so the total must outlive the stopwatch.
  explicit Stopwatch(int64_t& total_ms) : total_ms_(total_ms) {}
  ~Stopwatch() { total_ms_ += now_ms() - start_ms_; }

 private:
  int64_t& total_ms_;
  const int64_t start_ms_ = now_ms();
};

void trace_in_subfolder(const std::string& name) {
  print_debug3("60046: tamlo_do_hash\n");
  print_debug("64901: filehash on %s\n", name.c_str());
}

void trace_at_top(const std::string& name) {
  print_debug3("60082: tamlo_do_hash\n");
  print_debug3("64939: filehash on %s\n", name.c_str());
}

// Good for one run: the digest, the file list and the totals only grow and are not reset.
class FolderDigests {
 public:
  // Needs at least one argument, which print_folder_digests makes sure of.
  explicit FolderDigests(const Archiver& archiver) : selection_(archiver.selection()), top_(archiver.files.front()) {}

  int run() {
    DTMap first_level = scan(top_, FolderScanner::Filter::kPruneOnly, /*recurse=*/false);
    // A folder typed without its slash stays in, as a sub-folder of itself. Users hold digests made that way.
    first_level.erase(top_);
    // A scan that failed and found nothing ends here too, and its failure is still in the status.
    if (first_level.empty()) {
      print_message("65601: Nothing to do\n");
      return status_;
    }
    for (const auto& [name, record] : first_level) {
      if (is_folder_name(name)) print_subfolder_digest(name);
    }
    // The global digest takes its batches one after the other, so hashing these files before the
    // sub-folders would change its value.
    hash_files(first_level, trace_at_top);
    print_global_digest();
    if (!g_noeta) print_statistics();
    return status_;
  }

 private:
  DTMap scan(const std::string& folder, FolderScanner::Filter filter, bool recurse) {
    const Stopwatch stopwatch(scanning_ms_);
    const ScopedOverride skip_snapshots(g_zfs, true);
    DTMap table;
    FolderScanner scanner(selection_, table, filter);
    scanner.scan_folder(folder, recurse);
    // The worst status of all scans is kept, so a later clean scan cannot hide an earlier failure.
    status_ = std::max(status_, scanner.failures().status());
    return table;
  }

  // Also feeds the global digest.
  FileList hash_files(const DTMap& table, void (*trace)(const std::string&)) {
    const Stopwatch stopwatch(hashing_ms_);
    FileList list;
    for (const auto& [name, record] : table) {
      // The listing of the top holds its sub-folders as well, which have their own digests by now.
      if (is_folder_name(name)) continue;
      trace(name);
      const FileInfo scanned{.size = record.size, .device = record.device, .inode = record.inode};
      HashedFile& file = list.files.emplace_back(HashedFile{.name = name, .size = record.size, .scanned = scanned});
      file.take(filehash(hasher_, name, nullptr, false, &scanned));
    }
    // Sorted within this batch only; the batches themselves follow the order of the calls.
    feed_sorted_digests(list.files, global_);
    every_file_.insert(every_file_.end(), list.files.begin(), list.files.end());
    bytes_ += list.bytes();
    status_ = std::max(status_, list.status());
    return list;
  }

  void print_subfolder_digest(const std::string& folder) {
    if (!g_noeta) print_message("65608: Scanning %s\r", folder.c_str());
    // The scan is an argument, so it has ended before hash_files starts its own stopwatch, and no
    // time is counted twice.
    const FileList list =
        hash_files(scan(folder, FolderScanner::Filter::kSelected, /*recurse=*/true), trace_in_subfolder);
    const Stopwatch stopwatch(printing_ms_);
    // SHA-256 whatever algorithm was chosen: the label below names the one used on the files,
    // whose digests are the input here. A sub-folder without files still gets a line, with the
    // digest of no input.
    engine::SHA256 digest;
    feed_sorted_digests(list.files, digest);
    print_message("65650: MAGIC_%s: %s %s\n", chosen_hash_name.c_str(), format_hex_bytes(digest.result()).c_str(),
                  replace_first(folder, top_, "").c_str());
  }

  void print_global_digest() {
    std::string text;
    // Leaves a colon after the last byte too: the bytes 0A FF give "0A:FF:".
    for (const uint8_t byte : global_.result()) text += format_text("%02X:", byte);
    print_message("\n");
    print_message("65779: GLOBAL_MAGIC_%s: %s\n", chosen_hash_name.c_str(), text.c_str());
    engine::SHA256 named;
    // With the top as the only argument, names count from below it, so the same tree at another
    // place gives the same result.
    feed_named_digests(every_file_, {top_}, named);
    print_message("65780: GLOBAL_MAGIC_%s OF NAMES AND CONTENTS: %s\n", chosen_hash_name.c_str(),
                  format_hex_bytes(named.result()).c_str());
  }

  void print_statistics() const {
    print_message("65690: Algo %s\n", chosen_hash_name.c_str());
    print_message("65691: Scanning filesystem time  %f s\n", as_seconds(scanning_ms_));
    print_message("65692: Data transfer+CPU   time  %f s\n", as_seconds(hashing_ms_));
    print_message("65693: Data output         time  %f s\n", as_seconds(printing_ms_));
    print_message("65694: Total size  %19s (%10s)\n", format_thousands(bytes_).c_str(), format_size(bytes_).c_str());
    // The speed is taken over the hashing time alone, without scanning and printing.
    print_message("65689: Worked on %s bytes avg speed (hashtime) %s B/s\n", format_thousands(bytes_).c_str(),
                  format_thousands(speed_of(bytes_, hashing_ms_)).c_str());
  }

  const FileSelection selection_;
  const std::string top_;
  const tamlo_do_hash hasher_ = tamlo_do_hash::from_id(chosen_hash_type);
  engine::SHA256 global_;
  std::vector<HashedFile> every_file_;  // for the digest of names and contents
  int status_ = kStatusOk;
  int64_t bytes_ = 0;
  int64_t scanning_ms_ = 0;
  int64_t hashing_ms_ = 0;
  int64_t printing_ms_ = 0;
};

}  // namespace

int print_folder_digests(const Archiver& archiver) {
  print_message("65582: Getting cumulative 1-level SHA256\n");
  // No argument at all is refused here as well as several.
  if (archiver.files.size() != 1) {
    print_message("65585: Error: with -checksum exactly one directory can be searched\n");
    return kStatusWarning;
  }
  return FolderDigests(archiver).run();
}

}  // namespace hashlists
