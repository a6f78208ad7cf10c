// c compares a master folder with its slaves; s stops after the table of their sizes.

#include <algorithm>

#include "cli/archiver.h"
#include "engine/error.h"
#include "filetools/mirror/folder_pairing.h"
#include "filetools/mirror/size_tables.h"
#include "foundation/console.h"
#include "foundation/filesystem.h"
#include "foundation/numbers.h"
#include "foundation/paths.h"
#include "foundation/run_end.h"
#include "foundation/scoped_override.h"
#include "hash/registry.h"

namespace mirror {
namespace {

// Lists how one slave differs from the master.
class SlaveComparison {
 public:
  // A pass stops once there are more than `limit` differences; 0 is no limit.
  SlaveComparison(const Side& master, const Side& slave, size_t number, uint32_t limit)
      : master_(master), slave_(slave), number_(number), limit_(limit), pairs_(pair_entries(master, slave)) {}

  // True when the two agree.
  bool run() {
    // Kept in a variable so that the passes run, and name the differences, whatever the totals
    // say.
    const bool same_totals = compare_totals();
    // The three passes report separate cases: entries only in the master, entries only in the
    // slave, and entries in both. No pair is therefore counted twice.
    run_pass(&EntryPair::master, &SlaveComparison::report_missing, "30125:");
    run_pass(&EntryPair::slave, &SlaveComparison::report_excess, "30146:");
    run_pass(&EntryPair::master, &SlaveComparison::report_other_content, "30146:");
    return same_totals && differences_ == 0;
  }

 private:
  // True after printing a difference.
  using Check = bool (SlaveComparison::*)(const EntryPair&) const;

  // Equal totals prove little, as files of 3 and 5 bytes add up to the same as two of 4. They are
  // one condition among others, and a mismatch here is not counted in differences_.
  bool compare_totals() const {
    const ScannedFolder& scan = slave_.scan;
    if (scan.bytes == master_.scan.bytes && scan.files == master_.scan.files) return true;
    print_message("59567: Dir %zu (slave) IS DIFFERENT time %6g <<%s>>\n", number_, scan.milliseconds / 1000.0,
                  slave_.root.c_str());
    print_message("59568: size  %24s (files %s)\n", format_thousands(scan.bytes).c_str(),
                  format_thousands(scan.files).c_str());
    return false;
  }

  // Visits the pairs that have an entry on the given side, so a check may use that side's pointer
  // without testing it. The count runs on across passes: with a limit of 5 the sixth difference
  // ends the pass, and a later pass then ends after its first visited pair.
  void run_pass(const ScannedEntry* EntryPair::*side, Check check, const char* message_number) {
    for (const EntryPair& pair : pairs_) {
      if (pair.*side == nullptr) continue;
      // The check returns a bool, which adds 1 for a reported difference and 0 otherwise.
      differences_ += (this->*check)(pair);
      if (limit_ == 0 || differences_ <= limit_) continue;
      print_message("%s **** TOO MANY STRANGE THINGS (-n %u)  %s\n", message_number, limit_,
                    format_thousands(differences_).c_str());
      return;
    }
  }

  bool report_missing(const EntryPair& pair) const {
    if (pair.slave) return false;
    print_naming({pair.master->name}, "59576: missing (not in %zu) %s\n", number_, pair.master->name.c_str());
    return true;
  }

  bool report_excess(const EntryPair& pair) const {
    if (pair.master) return false;
    const std::string& name = pair.slave->name;
    print_naming({name}, "59598: excess  (not in 0) %s\n", name.c_str());
    return true;
  }

  // Pairs without a slave entry were reported by the first pass, and folders have no content to
  // compare. Sizes are compared first, and differing sizes settle the matter without the hashes.
  // With equal sizes the hashes count only when checksums were asked for.
  bool report_other_content(const EntryPair& pair) const {
    if (!pair.slave || is_folder_name(pair.master->name)) return false;
    const ScannedEntry &original = *pair.master, &copy = *pair.slave;
    if (original.info.size != copy.info.size) {
      print_naming({original.name}, "59622: diff size  %18s (0) %18s (%zu) %s\n",
                   format_thousands(original.info.size).c_str(), format_thousands(copy.info.size).c_str(), number_,
                   original.name.c_str());
      return true;
    }
    // Two files that could not be read have the same, empty, hash.
    if (!g_checksum || (original.hexhash == copy.hexhash && !copy.hexhash.empty())) return false;
    print_naming({original.name}, "%s different %s (0) vs %s (%zu) %s\n", chosen_hash_name.c_str(),
                 original.hexhash.c_str(), copy.hexhash.c_str(), number_, original.name.c_str());
    return true;
  }

  // Both sides are held by reference and must outlive the comparison.
  const Side& master_;
  const Side& slave_;
  const size_t number_;
  const uint32_t limit_;
  const std::vector<EntryPair> pairs_;
  int64_t differences_ = 0;
};

// What was not seen cannot be called equal.
bool was_seen_whole(const Side& side) { return !report_unread_paths(side) && side.was_walked(); }

// Words the result by how much was really compared: names and sizes, a digest over every byte, or
// a digest that covers less. The two weaker cases are also noted as partial, yet all three return
// kStatusOk.
int print_verdict(bool all_equal) {
  if (!all_equal) {
    print_message("59665: DIFFERENT SLAVE DIRS!!\n");
    return kStatusError;
  }
  if (!g_checksum) {
    print_message("59659: NO diff in slave dirs (fast check, only size)\n");
    note_partial_comparison("names and sizes");
  } else if (digest_covers_every_byte(chosen_hash_type)) {
    print_message("59657: NO diff FOR SURE in slave dirs (checksum check %s)\n", chosen_hash_name.c_str());
  } else {
    print_message("59658: NO diff found in slave dirs (%s compares samples or similarity, not every byte)\n",
                  chosen_hash_name.c_str());
    note_partial_comparison(chosen_hash_name + " digests");
  }
  return kStatusOk;
}

// The first root is the master and every other one a slave. The scanned folders are matched to the
// roots by index, so both lists must have the same order.
int compare_with_master(const std::vector<std::string>& roots, const FolderScan& scan, uint32_t limit) {
  const Side master{roots[0], scan.folders[0]};
  print_message("\n");
  print_message("59585: Dir 0 (master) %s (files %s) <<%s>>\n", format_thousands(master.scan.bytes).c_str(),
                format_thousands(master.scan.files).c_str(), master.root.c_str());
  print_separator('-');

  // A master that was not read completely already rules out a good verdict, but the slaves are
  // still compared so that their differences are listed.
  bool all_equal = was_seen_whole(master);
  for (size_t i = 1; i < roots.size(); ++i) {
    const Side slave{roots[i], scan.folders[i]};
    if (!path_exists(slave.root)) {
      print_message("[%03zu] ERROR DOES NOT EXISTS <<%s>>\n", i, slave.root.c_str());
      // A slave that does not exist counts as a difference, and the loop goes on with the next
      // one.
      all_equal = false;
      continue;
    }
    // Unlike &&, this operator evaluates its right side even when all_equal is already false, so
    // unread paths and differences are printed for every existing slave.
    all_equal &= was_seen_whole(slave);
    all_equal &= SlaveComparison(master, slave, i, limit).run();
    if (all_equal) print_message("[%03zu] == <<%s>>\n", i, slave.root.c_str());
    print_separator('-');
  }
  // A file that changed while it was hashed leaves the verdict open.
  return std::max(print_verdict(all_equal), scan.status());
}

}  // namespace
}  // namespace mirror

// Serves both commands: size_mode stands for s. With g_home set, s is handed over to homesize
// before anything is scanned. The robocopy flag only leaves out the heading.
int Archiver::compare_dirs(bool size_mode, bool from_robocopy) {
  if (size_mode && g_home) return mirror::homesize(*this);
  if (size_mode) {
    print_message("59494: Get directory size ");
  } else if (!from_robocopy) {
    print_message("59499: Dir compare (%s dirs to be checked) ", format_thousands(std::ssize(files)).c_str());
  }
  // Comparing needs a master and at least one slave, while the size table also works for a single
  // folder.
  if (!size_mode && files.size() < 2) engine::throw_engine_error("28212: At least two directories required\n");
  if (!g_forcezfs) print_message(" ignoring .zfs and :$DATA\n");

  // Comes before the scan, so that the scan, the table and the comparison all use the same form of
  // the roots.
  mirror::normalize_roots(files);
  // The lambda is called on the spot to keep the override as short as the scan. The size table
  // below runs after it has ended and sees the value the user gave.
  const FolderScan scan = [&] {
    // For s, -minsize is the free space to warn below, not a bound of the files counted.
    const ScopedOverride every_size(g_minsize, size_mode ? 0 : g_minsize);
    return scan_folders(files, {.hash = g_checksum});
  }();
  // The table is printed for both commands, but a shortage of space affects the status of s only.
  const bool short_of_space = mirror::print_size_table(files, scan);
  if (!size_mode) return mirror::compare_with_master(files, scan, limit);
  return std::max(scan.status(), short_of_space ? kStatusWarning : kStatusOk);
}
