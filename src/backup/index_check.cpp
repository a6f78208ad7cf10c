/*
 * Compares an index file with the parts it stands for, by reading each as an archive and setting
 * four totals side by side. get_archive_stats does one reading and sums up its entries, and
 * compare prints one total of both and tells whether they agree. The answer is yes only when all
 * four agree and neither reading met damage.
 */
#include "backup/index_check.h"

#include <algorithm>

#include "archive/journal_reader.h"
#include "foundation/console.h"
#include "foundation/filesystem.h"
#include "foundation/numbers.h"
#include "foundation/own_files.h"
#include "foundation/paths.h"
#include "foundation/scoped_override.h"
#include "options/options.h"

namespace backup {
namespace {

struct ArchiveStats {
  int64_t dtsize = 0;      // records
  int64_t usize = 0;       // the files' sizes
  int64_t allsize = 0;     // the sizes of the fragments of all that are not deleted
  int64_t compressed = 0;  // the length of the archive, which an index file knows from its h blocks
  bool damaged = false;
};

// A fragment counts as often as the entry refers to it: ids 1, 1, 2 with sizes 10 and 20 give 40.
// Unknown ids and negative sizes add nothing.
int64_t size_of_fragments(const ArchiveIndex& index, const DT& entry) {
  int64_t size = 0;
  for (const uint32_t id : entry.ptr) {
    if (index.has_fragment(id)) size += std::max(index.ht[id].usize, 0);
  }
  return size;
}

ArchiveStats get_archive_stats(const std::string& archive) {
  print_separator('-');
  // Holds for this function only; the former value is back once it returns.
  const ScopedOverride every_name(g_optional, "versum");
  ArchiveIndex index;
  const JournalSummary journal = read_archive(archive, {}, index);
  print_message("\n");

  ArchiveStats stats{.dtsize = std::ssize(index.dt),
                     .compressed = static_cast<int64_t>(journal.end_offset + index.hblock_bytes - index.cblock_bytes),
                     .damaged = journal.status() != kStatusOk};
  // The two sums filter differently: usize leaves out folders and empty names but not entries with
  // date 0, while allsize leaves out only the latter.
  for (const auto& [name, entry] : index.dt) {
    if (!name.empty() && !is_folder_name(name)) stats.usize += entry.size;
    if (entry.date != 0) stats.allsize += size_of_fragments(index, entry);
  }
  print_debug3("84723: usize      : %21s\n", format_thousands(stats.usize).c_str());
  print_debug3("84724: allsize    : %21s\n", format_thousands(stats.allsize).c_str());
  print_debug3("84725: dtsize     : %21s\n", format_thousands(stats.dtsize).c_str());
  print_debug3("84726: compressed : %21s\n", format_thousands(stats.compressed).c_str());
  return stats;
}

bool compare(const char* label, int64_t of_index, int64_t of_parts) {
  print_message("85135: %-10s %21s [i] %21s [c]: %s\n", label, format_thousands(of_index).c_str(),
                format_thousands(of_parts).c_str(), of_index == of_parts ? "OK" : "ERROR");
  return of_index == of_parts;
}

}  // namespace

bool index_describes_parts(const std::string& index_file, const std::string& pattern) {
  require_own_or_missing(index_file);
  if (!fileexists(index_file)) {
    print_naming({index_file}, "85060: index does not exists %s\n", index_file.c_str());
    return false;
  }
  const ArchiveStats index = get_archive_stats(index_file);
  const ArchiveStats parts = get_archive_stats(pattern);
  bool equal = compare("dtsize", index.dtsize, parts.dtsize);
  // `&=` does not short-circuit as && would, so all four rows are printed even after a mismatch.
  equal &= compare("usize", index.usize, parts.usize);
  equal &= compare("allsize", index.allsize, parts.allsize);
  equal &= compare("compressed", index.compressed, parts.compressed);
  if (!equal) print_message("85177: Index data != chunks. Wrong append? Manual update?\n");
  // Told apart from a mismatch, since totals can agree although a block is damaged.
  if (index.damaged || parts.damaged) print_message("85178: The index or the chunks have damaged blocks\n");
  return equal && !index.damaged && !parts.damaged;
}

}  // namespace backup
