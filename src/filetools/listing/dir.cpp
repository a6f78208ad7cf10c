// dir: a folder in the layout of the classic DIR or, with a hash switch, its groups of duplicate files.

#include <algorithm>
#include <span>
#include <utility>

#include "cli/archiver.h"
#include "filetools/file_tally.h"
#include "filetools/listing/dir_request.h"
#include "filetools/listing/duplicate_search.h"
#include "foundation/console.h"
#include "foundation/dates.h"
#include "foundation/numbers.h"
#include "foundation/paths.h"
#include "foundation/progress.h"
#include "foundation/scoped_override.h"
#include "foundation/selection.h"
#include "foundation/text.h"
#include "hash/file_hash.h"
#include "scan/folder_scanner.h"

namespace listing {
namespace {

using Lines = std::span<const DirEntry>;

// In name order.
DirEntries scan_entries(Archiver& archiver, const DirRequest& request, ScanFailures& failures) {
  // Lasts only for this function, so later steps see the user's own setting again.
  const ScopedOverride skip_snapshots(g_zfs, true);
  const FileSelection selection = archiver.selection();
  FolderScanner scanner(selection, archiver.edt);
  scanner.scan_folder(request.folder, request.recursive);
  failures.merge(scanner.failures());
  clear_progress_line();

  DirEntries entries;
  for (const auto& [name, record] : archiver.edt) {
    if (!contains_nocase(name, archiver.searchfrom)) continue;
    // The device and inode travel with the entry because checksum_column() later hands them to
    // filehash.
    entries.push_back({.name = name,
                       .size = record.size,
                       .date = record.date,
                       .scanned = {.device = record.device, .inode = record.inode}});
  }
  return entries;
}

// A limit of 3 on 10 lines gives the last 3; zero, or a limit not below the count, gives them all.
// The result is a view, so the entries must outlive it.
Lines tail(Lines lines, size_t limit) { return limit > 0 && limit < lines.size() ? lines.last(limit) : lines; }

// Only names under "./" are shortened: "./docs/" is shown as "docs", while other folder names keep
// their trailing slash.
std::string shown_name(const DirEntry& entry) {
  return entry.name.starts_with("./") ? strip_trailing_slashes(entry.name.substr(2)) : entry.name;
}

std::string shown_date(const DirEntry& entry) {
  return g_utc ? format_date(entry.date, g_utc) : format_date_dir(entry.date, g_utc);
}

void print_totals(const FileTally& totals, const std::string& folder_count, const std::string& folder) {
  print_message("    %10s File %20s byte\n", format_thousands(totals.files).c_str(),
                format_thousands(totals.bytes).c_str());
  const int64_t free_bytes = getfreespace(folder);
  print_message("%19s %20s bytes (%s) free\n", folder_count.c_str(), format_thousands(free_bytes).c_str(),
                format_size(free_bytes).c_str());
}

// The file is read while its row is being printed, so with -n only the files shown are hashed. A
// file without a digest is recorded as a failure, but its row still appears, with nothing after
// the colon.
std::string checksum_column(const DirEntry& file, ScanFailures& failures) {
  if (!g_checksum) return "";
  print_debug3("60416: filehash on %s\n", file.name.c_str());
  const FileHash hash = filehash(tamlo_do_hash::from_id(chosen_hash_type), file.name, nullptr, false, &file.scanned);
  if (hash.digest.empty()) failures.add_failed_path(file.name);
  if (hash.changed_while_read) failures.add_unsteady_file();
  return format_text("|| %s:%s ", chosen_hash_name.c_str(), hash.digest.c_str());
}

void list_entries(DirEntries entries, const DirRequest& request, size_t limit, ScanFailures& failures) {
  if (request.by_size || request.by_date) {
    // Size wins when both orders are asked for. The sort is stable, so equal entries stay in name
    // order, and it is ascending, so a limit keeps the largest or the latest.
    std::ranges::stable_sort(entries, {}, request.by_size ? &DirEntry::size : &DirEntry::date);
  }
  // -n shortens the list, not the totals.
  FileTally totals;
  int64_t folders = 0;
  for (const DirEntry& entry : entries) {
    // Folders are told from files by their name alone and add nothing to the byte total.
    if (is_folder_name(entry.name)) {
      ++folders;
    } else {
      totals.count(entry.size);
    }
  }
  for (const DirEntry& entry : tail(entries, limit)) {
    if (is_folder_name(entry.name)) {
      const std::string name = shown_name(entry);
      print_naming({name}, "%s    <DIR>               %s\n", shown_date(entry).c_str(), name.c_str());
    } else {
      const std::string name = shown_name(entry);
      print_naming({name}, "%s %22s %s%s\n", shown_date(entry).c_str(), format_thousands(entry.size).c_str(),
                   checksum_column(entry, failures).c_str(), name.c_str());
    }
  }
  print_totals(totals, format_text("    %10s dir ", format_thousands(folders).c_str()), request.folder);
}

void print_group(Lines group) {
  for (const DirEntry& file : group) {
    print_verbose("%s ", file.hash.c_str());
    const std::string name = shown_name(file);
    // Only the first file of a group shows its date; the comparison by address works because group
    // is a view of the entries themselves. The temporary string lives until the call is over, so
    // its c_str() stays valid.
    print_naming({name}, "%s %19s %s\n", &file == &group.front() ? shown_date(file).c_str() : "=================",
                 format_thousands(file.size).c_str(), name.c_str());
  }
  print_message("\n");
}

void print_hashing_speed(const DuplicateSearch& search) {
  // The extra millisecond avoids a division by zero, and the factor 1000.0 moves the calculation
  // to floating point. For example, 5,000,000 bytes in 999 ms give 5,000,000 bytes per second.
  const auto speed = static_cast<int64_t>(search.hashed_bytes * 1000.0 / (search.milliseconds + 1));
  print_message("60499: Hashed %8s files %18s bytes in %f s %s /s\n", format_thousands(search.hashed_files).c_str(),
                format_thousands(search.hashed_bytes).c_str(), search.milliseconds / 1000.0,
                format_thousands(speed).c_str());
}

void list_duplicates(DirEntries entries, const DirRequest& request, size_t limit, ScanFailures& failures) {
  std::erase_if(entries,
                [](const DirEntry& entry) { return is_folder_name(entry.name) || !is_within_size_bounds(entry.size); });
  // Every file that was looked at counts, whether or not another one shares its size.
  FileTally totals;
  // Must come before the search, which takes the entries by move.
  for (const DirEntry& entry : entries) totals.count(entry.size);
  const DuplicateSearch search = search_duplicates(std::move(entries));
  failures.merge(search.unreadable);

  int64_t duplicated_bytes = 0;
  // Cuts the files into groups from the front, which relies on the search returning duplicates
  // next to each other.
  for (Lines rest = tail(search.files, limit); !rest.empty();) {
    const DirEntry& first = rest.front();
    // Every file is compared with the first of its group. That first file must count as a
    // duplicate of itself: an empty group would leave rest unchanged, and the loop would never
    // end.
    const auto end = std::ranges::find_if_not(rest, [&](const DirEntry& file) { return are_duplicates(first, file); });
    const Lines group(rest.begin(), end);
    if (group.size() > 1) print_group(group);
    // One copy of each group is not counted as wasted: three files of 100 bytes add 200, and a
    // file on its own adds 0.
    duplicated_bytes += first.size * (std::ssize(group) - 1);
    rest = rest.subspan(group.size());
  }
  print_totals(totals, "", request.folder);
  print_message("\n");
  print_message("60488: Duplicated %19s byte\n", format_thousands(duplicated_bytes).c_str());
  print_hashing_speed(search);
}

}  // namespace
}  // namespace listing

int Archiver::dir() {
  const listing::DirRequest request = listing::read_dir_request(files);
  // The folder and pattern replace the raw arguments before the scan, because scan_entries() takes
  // its selection from this archiver.
  files = {request.folder};
  if (!request.pattern.empty()) only_list = {request.pattern};
  listing::print_dir_heading(request, only_list);

  ScanFailures failures;
  listing::DirEntries entries = listing::scan_entries(*this, request, failures);
  // A hash switch alone asks for duplicate groups; together with g_checksum it only chooses the
  // algorithm for the extra column of the plain listing.
  if (any_hash_switch_set() && !g_checksum) {
    listing::list_duplicates(std::move(entries), request, limit, failures);
  } else {
    listing::list_entries(std::move(entries), request, limit, failures);
  }
  // The one object collects trouble from both scanning and hashing, so a file that could not be
  // read affects the status even though the listing was completed.
  return failures.status();
}
