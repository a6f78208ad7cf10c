// n: keeps the newest files of a folder and deletes the others or, with -exec, runs a program on the newest entries.

#include <unistd.h>

#include <algorithm>
#include <span>
#include <tuple>

#include "cli/archiver.h"
#include "foundation/console.h"
#include "foundation/filesystem.h"
#include "foundation/numbers.h"
#include "foundation/paths.h"
#include "scan/parallel_scan.h"

namespace {

// Compared with all that the scan found, before a mask is applied: with 60 entries the run stops,
// though "*.txt" may select only three of them.
constexpr int64_t kMostEntriesWithoutForce = 50;

struct DatedPath {
  FileInfo info;  // as scanned
  std::string path;
};
using Paths = std::span<const DatedPath>;

// Files of the same date go by path, so the ranking does not depend on the order of the scan; the
// later path then counts as the newer file.
bool decimation_order_less(const DatedPath& a, const DatedPath& b) {
  return std::tie(a.info.date, a.path) < std::tie(b.info.date, b.path);
}

void print_heading() {
  print_message(g_exec_given ? "60490: *** Run the last ones *** " : "60491: *** Decimation *** ");
  if (!g_kill) print_message(" *** -kill missing: dry run *** ");
  if (!g_forcezfs) print_message(" *** ignoring .zfs and :$DATA ***");
  print_message("\n\n");
}

// A folder, or the entries of a folder that a mask such as "logs/*.txt" selects by their names.
struct Target {
  std::string folder;
  std::string mask;  // empty for all

  // Only the last part of the path can be a mask: wildcards further up stay in the folder's name.
  // "*.txt" alone gives the folder "./". An empty argument, which stands for none given, leaves
  // both members empty.
  explicit Target(const std::string& argument) {
    const std::string name = extract_filename(argument);
    if (!has_wildcards(name)) {
      folder = argument;
      return;
    }
    folder = extract_path(argument).empty() ? "./" : extract_path(argument);
    mask = name;
  }

  // A sub-folder's name ends in a slash, which must go first: "logs/old/" is matched as "old".
  bool selects(const std::string& path) const {
    return mask.empty() || match_wildcard(mask, extract_filename(strip_trailing_slashes(path)));
  }
};

// The newest come last. Sub-folders may be handed to a program, but are never deleted nor kept in place of a file.
std::vector<DatedPath> rank_entries(const ScannedFolder& scanned, const Target& target) {
  // Exactly one slash at the end, however the folder was typed, so that it equals the name under
  // which the table may list the folder itself.
  const std::string itself = add_trailing_slash(strip_trailing_slashes(target.folder));
  std::vector<DatedPath> ranked;
  for (const auto& [name, info, hexhash] : scanned.table) {
    // With -exec all entries but the folder itself qualify; without it only files do, so a
    // sub-folder is never a candidate for deletion.
    if ((g_exec_given ? name != itself : !is_folder_name(name)) && target.selects(name)) ranked.push_back({info, name});
  }
  // Nothing is sorted here: the entries keep the order of the scanned table, and the last of them
  // take the place of the newest.
  if (g_on) {
    print_message("60563: Order by NAME (/on)\n");
  } else {
    print_message("60553: Order by DATE (/od or default)\n");
    std::ranges::sort(ranked, decimation_order_less);
  }
  return ranked;
}

// False when there are none.
bool announce_candidates(Paths candidates) {
  print_message("\n");
  print_message("60598: Candidate (to be elaborated) %12s\n", format_thousands(std::ssize(candidates)).c_str());
  if (candidates.empty()) {
    print_message("28985: Nothing to do\n");
    return false;
  }
  if (!g_kill) print_message("28990: dry run (no -kill)\n");
  return true;
}

// Relies on rank_entries having put the newest last. Without -kill it lists what it would run and
// starts nothing.
int run_on_newest(Paths ranked, size_t count) {
  // The count is capped, as last() of a span must not be asked for more elements than there are.
  const Paths newest = ranked.last(std::min(count, ranked.size()));
  if (!announce_candidates(newest)) return kStatusOk;
  print_message("60609: Executing  %s times <<%s>>\n", format_thousands(std::ssize(newest)).c_str(), g_exec.c_str());
  int number = 0;
  // Walks backwards, so the program gets the newest entry first.
  for (auto entry = newest.rbegin(); entry != newest.rend(); ++entry) {
    print_naming({entry->path}, "%08d with param <<%s>>\n", ++number, entry->path.c_str());
    if (g_kill) xcommand(g_exec, entry->path);
  }
  return kStatusOk;
}

// Through the folder as it was scanned, and only while it is the file that was ranked: one moved to its name since, or
// written to, may be the newest of all.
ConfinedFolder::Deletion delete_ranked(const ConfinedFolder& folder, const DatedPath& file) {
  // Asks for the status afresh, and compares it with the scanned one before anything is deleted.
  const auto now = folder.status(file.path);
  if (!now) return ConfinedFolder::Deletion::kFailed;
  if (!is_as_recorded(*now, file.info)) return ConfinedFolder::Deletion::kChanged;
  // Passes the stamp of the status just checked, not of the scan, so that the deletion is tied to
  // the very file that passed the check.
  return folder.delete_entry(file.path, FileStamp::of(*now), ConfinedFolder::Match::kUnchanged);
}

// A file that fails or has changed does not stop the loop; the rest are still tried. Changed files
// stay, so more than the wanted number may remain.
int delete_files(const ConfinedFolder& folder, Paths files) {
  int64_t deleted = 0, failed = 0, changed = 0;
  for (const DatedPath& file : files) {
    print_verbose("60628: DELETE <<%s>>\n", file.path.c_str());
    // In a dry run all three counters stay at zero, so the result is kStatusOk.
    if (!g_kill) continue;
    switch (delete_ranked(folder, file)) {
      case ConfinedFolder::Deletion::kDeleted:
        ++deleted;
        break;
      case ConfinedFolder::Deletion::kChanged:
        print_naming({file.path}, "60642: Kept <<%s>>: it changed, or was moved there, since the scan\n",
                     file.path.c_str());
        ++changed;
        break;
      case ConfinedFolder::Deletion::kFailed:
      case ConfinedFolder::Deletion::kKept:  // of trees only
        ++failed;
    }
  }
  if (deleted > 0) print_message("60641: Deleted                      %12s\n", format_thousands(deleted).c_str());
  if (failed > 0) print_message("60644: Highlander                   %12s\n", format_thousands(failed).c_str());
  // A failure outranks a change: with three files deleted, one changed and one failed the result
  // is kStatusError.
  return failed > 0 ? kStatusError : changed > 0 ? kStatusWarning : kStatusOk;
}

// Splits the ranking in two: of 12 files with a count of 10, the last 10 are kept and the first 2
// deleted. The count is at least 1 here, as decimation refuses a limit of 0 unless -exec is given.
int keep_newest(const ConfinedFolder& folder, Paths ranked, uint32_t count) {
  // This also guards the subtraction below, which would wrap around if the count were larger than
  // the number of files.
  if (ranked.size() <= count) {
    print_message("28977: candidate %s less or equal to limit %s => do nothing\n",
                  format_thousands(std::ssize(ranked)).c_str(), format_thousands(count).c_str());
    return kStatusOk;
  }
  for (const DatedPath& file : ranked.last(count)) print_verbose("60597: KEEP   %s\n", file.path.c_str());
  const Paths oldest = ranked.first(ranked.size() - count);
  // The answer is not needed: at least one file is left over at this point.
  announce_candidates(oldest);
  return delete_files(folder, oldest);
}

int process_folder(const ConfinedFolder& folder, const ScannedFolder& scanned, const Target& target, uint32_t count) {
  // Only deletions are held back by the number of entries; -exec passes at any size.
  if (!g_exec_given && !g_force && std::ssize(scanned.table) > kMostEntriesWithoutForce) {
    print_message("29024: founded a lot of files (%s), no -force => quit (security measure)\n",
                  format_thousands(std::ssize(scanned.table)).c_str());
    return kStatusWarning;
  }
  const std::vector<DatedPath> ranked = rank_entries(scanned, target);
  // With -exec and no limit the program runs on the newest entry alone.
  return g_exec_given ? run_on_newest(ranked, std::max(count, 1u)) : keep_newest(folder, ranked, count);
}

}  // namespace

int Archiver::decimation() {
  print_heading();
  // Checked in a dry run as well, before any scan.
  if (g_exec_given && !fileexists(g_exec)) {
    print_message("29066: The script of -exec does not exist\n");
    return kStatusError;
  }
  if (!g_exec_given && limit == 0) {
    print_message("28960: -n or -limit not set\n");
    return kStatusWarning;
  }
  // These two switches look like folders to the parser.
  std::erase_if(files, [](const std::string& word) { return word == "/on" || word == "/od"; });
  // Counted only after the two switches are gone, or "/on" beside a folder would make two.
  if (files.size() > 1) {
    print_message("28966: only one dir can be elaborated\n");
    return kStatusWarning;
  }

  const Target target(files.empty() ? "" : files[0]);
  const ConfinedFolder folder(add_trailing_slash(target.folder));
  // Scans the folder of the target rather than the argument, which may end in a mask. Without an
  // argument the list is empty, and so is the result: folders[0] may be used only after files has
  // been found not empty, as both tests below do.
  const FolderScan scan = scan_folders(files.empty() ? files : std::vector{target.folder}, {.recurse = false});
  print_message("\n");
  // Any failure ends the run, as a partial list cannot tell which files are the newest.
  if (!files.empty() && scan.folders[0].failures.any()) {
    print_naming({files[0]}, "56724: cannot scan in <<%s>>\n", files[0].c_str());
    return kStatusError;
  }
  if (files.empty() || scan.folders[0].table.empty()) {
    print_message("29048: empty result, nothing to do\n");
    return kStatusOk;
  }
  return process_folder(folder, scan.folders[0], target, limit);
}
