/*
 * Checks the parts of a backup on disk against its hash list, in separate steps for the caller to
 * run: gaps in the numbers, sizes, parts that the list does not know, and hashes. relocate_parts
 * rewrites the listed paths, so it has to come before the steps that open files by them. Each
 * check prints what it finds and returns whether all is well. The hash check is either quick, over
 * samples, or full with -verify, and each kind has its own digest in the list.
 */
#include "backup/part_check.h"

#include <algorithm>
#include <map>
#include <set>

#include "archive/backup_files.h"
#include "archive/journal_reader.h"
#include "foundation/console.h"
#include "foundation/filesystem.h"
#include "foundation/numbers.h"
#include "foundation/paths.h"
#include "foundation/progress.h"
#include "foundation/run_end.h"
#include "foundation/text.h"
#include "hash/parallel_hash.h"
#include "options/options.h"

namespace backup {
namespace {

// The name must end in eight digits and ".zpaq", the 13 characters that are replaced:
// "b_00000003.zpaq" with number 5 becomes "b_00000005.zpaq".
std::string sibling_name(const ListedPart& part, int number) {
  constexpr size_t kTailLength = std::string_view("00000001.zpaq").size();
  return format_text("%s%08d.zpaq", take_left(part.name, part.name.size() - kTailLength).c_str(), number);
}

// A filler must exist and be empty: a missing file fails just like one with content.
bool is_filler(const std::string& name) {
  print_naming({name}, "84767: File in the hole %s\n", name.c_str());
  if (!fileexists(name)) {
    print_naming({name}, "84769: Cannot find expected 'hole' %s\n", name.c_str());
    return false;
  }
  if (prendidimensionefile(name) == 0) return true;
  print_naming({name}, "84776: Expected file not 0-bytes long %s\n", name.c_str());
  return false;
}

// The versions that begin in the part, when the journal of the backup vouches for all of it: a backup that stopped
// after it had committed its part, and before it listed it, leaves such a part.
std::vector<int> committed_versions_in(const std::string& pattern, const std::string& part_name) {
  ArchiveIndex index;
  const JournalSummary journal = read_archive(pattern, {.skip_names = true, .quiet = true}, index);
  // Where the current part begins in the archive that the parts form together. With parts of 1000,
  // 500 and 300 bytes the second one covers 1000 to 1499, so a version at 1000 begins in it and
  // one at 1500 does not.
  int64_t start = 0;
  for (const FileEntry& part : find_parts(pattern)) {
    if (part.name != part_name) {
      start += part.size;
      continue;
    }
    // The journal ends inside the part or before it, so part of its bytes is not committed and no
    // version is reported.
    if (journal.end_offset < start + part.size) return {};
    std::vector<int> versions;
    // Entry 0 is not a version; the numbers start at 1.
    for (size_t i = 1; i < index.ver.size(); ++i) {
      if (index.ver[i].offset >= start && index.ver[i].offset < start + part.size)
        versions.push_back(static_cast<int>(i));
    }
    return versions;
  }
  return {};
}

// The versions are only a hint on what to do with the part; are_all_listed fails for it either
// way.
void report_unlisted_part(const std::string& pattern, const std::string& name) {
  print_naming({name}, "84224: Part not in the backup file <<%s>>\n", name.c_str());
  const std::vector<int> versions = committed_versions_in(pattern, name);
  if (versions.empty()) return;
  const std::string held = versions.size() == 1
                               ? format_text("version %d, which is", versions[0])
                               : format_text("versions %d to %d, which are", versions.front(), versions.back());
  print_naming({name}, "84777: It holds %s committed: the next backup lists the part, so keep it\n", held.c_str());
}

bool is_filled_between(const ListedPart& before, const ListedPart& after) {
  // Holds for neighbours and also for a number listed twice. After 3 and before 6, on the other
  // hand, 4 and 5 must be fillers.
  if (after.number <= before.number + 1) return true;
  print_message("84749: We have a hole in part numbers [%s..%s], checking if 0-bytes\n",
                format_thousands(before.number + 1).c_str(), format_thousands(after.number - 1).c_str());
  for (int number = before.number + 1; number < after.number; ++number) {
    if (!is_filler(sibling_name(before, number))) return false;
  }
  return true;
}

bool has_listed_size(const ListedPart& part) {
  if (!g_noeta) print_naming({part.name}, "84221: Initial check part <<%s>>\r", part.name.c_str());
  if (!fileexists(part.name)) {
    print_message("\n");
    print_naming({part.name}, "84221: File does not exists %s\n", part.name.c_str());
    return false;
  }
  const int64_t size = prendidimensionefile(part.name);
  if (size == part.size) return true;
  // Leaves the progress line, which ended in a carriage return and would otherwise be overwritten.
  print_message("\n");
  print_message("84218: Filesize does not match real %s vs expected %s on %s\n", format_thousands(size).c_str(),
                format_thousands(part.size).c_str(), part.name.c_str());
  return false;
}

// By path, in lower case; empty for a part that could not be read.
std::map<std::string, std::string> hash_parts(const std::vector<ListedPart>& parts, const std::string& algorithm,
                                              int64_t total, size_t threads) {
  std::vector<std::string> paths;
  for (const ListedPart& part : parts) paths.push_back(part.name);
  std::map<std::string, std::string> digests;
  for (const HashedPath& hashed : hash_files_parallel(algorithm, total, paths, threads).files) {
    digests[hashed.path] = lower_copy(hashed.digest);
  }
  return digests;
}

bool has_listed_hash(const ListedPart& part, const std::string& algorithm, const std::string& digest) {
  // Must follow the same switch as the algorithm in have_listed_hashes, or digests of different
  // kinds would be compared.
  const std::string& expected = g_verify ? part.hash : part.quick;
  if (g_verbose) print_naming({part.name}, "85505: %s:%s:<%s>", part.name.c_str(), algorithm.c_str(), digest.c_str());
  // An empty digest means an unreadable part. It needs its own test because the list may hold an
  // empty quick hash, which would equal it.
  if (!digest.empty() && digest == expected) {
    print_verbose("87685: OK\n");
    return true;
  }
  print_message("87684: The hash of the part differs\n");
  print_naming({part.name}, "84261: ERROR: real hash %s vs expected %s on %s\n", digest.c_str(), expected.c_str(),
               part.name.c_str());
  return false;
}

}  // namespace

// Relies on the order by number that read_hash_list gives. Only gaps between two listed parts are
// seen, not those before the first or after the last; fewer than two parts always pass.
bool are_holes_filled(const std::vector<ListedPart>& parts) {
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    print_verbose("84601: Working on %08zu  %08d %s\n", i + 1, parts[i].number, parts[i].name.c_str());
    if (!is_filled_between(parts[i], parts[i + 1])) return false;
  }
  return true;
}

void relocate_parts(std::vector<ListedPart>& parts, const std::string& folder, const NameMapping& mapping) {
  // `folder` is put straight before the file name, so it must bring its own separator. The mapping
  // is applied to the joined path.
  for (ListedPart& part : parts) part.name = searchreplace_name(mapping, folder + extract_filename(part.name));
}

// Stops at the first part that is missing or has another size.
bool have_listed_sizes(const std::vector<ListedPart>& parts) {
  if (!std::ranges::all_of(parts, has_listed_size)) return false;
  print_separator(' ');
  return true;
}

bool are_all_listed(const std::vector<ListedPart>& parts, const std::string& pattern) {
  std::set<std::string> listed;
  for (const ListedPart& part : parts) listed.insert(extract_filename(part.name));
  bool complete = true;
  for (const FileEntry& file : scan_backup_parts(pattern)) {
    // Names are compared without their folder, so a list made elsewhere still matches. Empty files
    // are passed over, as the fillers of gaps need not be listed.
    if (file.size == 0 || listed.contains(extract_filename(file.name))) continue;
    report_unlisted_part(pattern, file.name);
    complete = false;
  }
  return complete;
}

// `start_ms` comes from the caller, so the speed reported covers all the time since then, not just
// the hashing.
bool have_listed_hashes(const HashList& list, size_t threads, int64_t start_ms) {
  print_message("%s", g_verify ? "84240: Now FULL hash check\n" : "84596: Quick hash check\n");
  const std::string algorithm = !g_verify ? "QUICK" : list.uses_xxh3 || g_backupxxh3 ? "XXH3" : "MD5";
  int64_t total = 0;
  for (const ListedPart& part : list.parts) total += part.size;
  const std::map<std::string, std::string> digests = hash_parts(list.parts, algorithm, total, threads);
  print_separator(' ');

  print_verbose("84258: Report\n");
  bool good = true;
  // Goes on after a failure, so that each differing part is named. at() throws for an unknown
  // path, so the digests must be filed under the very names in the list.
  for (const ListedPart& part : list.parts) good &= has_listed_hash(part, algorithm, digests.at(part.name));
  if (!good) {
    print_message("85118: *** ALREADY IN ERROR ***\n");
    return false;
  }
  // The added millisecond keeps the divisor above zero when no time has passed: 0 ms counts as
  // 0.001 s, and 1999 ms as 2 s.
  const double seconds = static_cast<double>(now_ms() - start_ms + 1) / 1000;
  const std::string parts = format_thousands(std::ssize(list.parts));
  const std::string speed = format_thousands(static_cast<int64_t>(total / seconds));
  if (g_verify) {
    print_message("84287: Chunks checked OK: %s (%s @ %s/s)\n", parts.c_str(), format_thousands(total).c_str(),
                  speed.c_str());
  } else {
    print_message("84288: Chunks with the same samples (QUICK, not every byte; -verify reads all): %s (%s @ %s/s)\n",
                  parts.c_str(), format_thousands(total).c_str(), speed.c_str());
    // Only the quick check notes this, since it leaves bytes unread.
    note_partial_comparison("samples");
  }
  return true;
}

}  // namespace backup
