/*
 * Walks the plan on one thread to find the files with a usable stored hash, then hashes the
 * complete ones in parallel and removes those that match. The workers share one Tally but have a
 * cursor each. The verdict compares what they removed and hashed with what the walk expected, so a
 * mismatch, an incomplete file or a failed removal makes it false.
 */
#include "extract/paranoid_check.h"

#include <atomic>
#include <tuple>

#include "archive/journal_format.h"
#include "extract/folder_cursor.h"
#include "foundation/console.h"
#include "foundation/numbers.h"
#include "foundation/progress.h"
#include "foundation/work_queue.h"
#include "hash/file_hash.h"
#include "options/options.h"

namespace extract {

namespace {

// The walk fills the plain counters before the workers start; the atomic ones are added to by
// several workers at once.
struct Tally {
  int64_t files = 0;
  int64_t bytes = 0;
  std::atomic<int64_t> equal = 0, different = 0, deleted = 0, bytes_checked = 0;
};

void check_file(const PlannedFile& file, HashProgress& progress, FolderCursor& cursor, Tally& tally) {
  const DecodedExtension stored = decode_attr_extension(file.entry->extension);
  print_debug3("53067: filehash on %s\n", file.output.path.c_str());
  const FileHash hash = filehash(tamlo_do_hash::from_name(stored.algorithm()), file.output.path, &progress);
  if (hash.digest != stored.hexhash) {
    ++tally.different;
    print_naming({*file.stored_name, file.output.path}, "%s != from file %s from archive %s <<%s>>\n",
                 file.stored_name->c_str(), hash.digest.c_str(), stored.hexhash.c_str(), file.output.path.c_str());
    return;
  }
  ++tally.equal;
  tally.bytes_checked += hash.bytes;
  // Equal and deleted are counted apart, so a file that matches but is not removed still fails the
  // check.
  tally.deleted += cursor.remove(file.output);
}

void print_row(const char* label, int64_t value, const std::string& expected) {
  print_message("%s %21s (should be %s)\n", label, format_thousands(value).c_str(), expected.c_str());
}

void print_tally(const Tally& tally) {
  print_separator(' ');
  print_message("\r");
  print_row("52981: Total bytes         ", tally.bytes, format_thousands(tally.bytes_checked));
  print_row("52982: Bytes checked       ", tally.bytes_checked, format_thousands(tally.bytes));
  print_message("52983: Files to be checked  %21s\n", format_thousands(tally.files).c_str());
  print_row("52984: Files ==            ", tally.equal, format_thousands(tally.files));
  print_row("52985: Files !=            ", tally.different, "zero");
  print_row("52986: Files deleted       ", tally.deleted, format_thousands(tally.files));
}

}  // namespace

bool check_and_delete(const Plan& plan, uint32_t all, size_t threads) {
  print_message("\n\n");
  print_message("52941: FULL-extract hashing check (aka:paranoid)\n");
  // The number of cursors is also the number of workers, so no two threads share one. It is at
  // least 1, which front() below relies on.
  std::vector<FolderCursor> cursors(g_ssd ? std::max<size_t>(threads, 1) : 1);
  std::vector<const PlannedFile*> hashed;
  Tally tally;
  for (const PlannedFile& file : plan.files()) {
    if (is_virtual_name(*file.stored_name, file.entry->date, all)) {
      print_debug2("33042: found a virtualfile %s\n", file.stored_name->c_str());
      // Virtual files stay out of the tally, so the outcome of this removal does not affect the
      // verdict.
      if (file.is_complete()) std::ignore = cursors.front().remove(file.output);
    } else if (decode_attr_extension(file.entry->extension).has_usable_hash()) {
      // One that did not come out whole, and is named already, is to be checked all the same: it counts as missed.
      if (file.is_complete()) hashed.push_back(&file);
      // With 10 such files, 1 of them incomplete, files is 10 but at most 9 can be deleted, so the
      // verdict is false.
      ++tally.files;
      tally.bytes += file.size();
    }
  }

  HashProgress progress(now_ms(), tally.bytes);
  parallel_for(hashed.size(), cursors.size(),
               [&](size_t i, size_t worker) { check_file(*hashed[i], progress, cursors[worker], tally); });
  if (tally.files > 0) print_tally(tally);
  // A plan without usable hashes passes, as both sides are zero.
  const bool good = tally.deleted == tally.files && tally.bytes_checked == tally.bytes;
  if (!good) print_message("52993: *** ERROR IN PARANOID EXTRACT CHECK! ***\n");
  return good;
}

}  // namespace extract
