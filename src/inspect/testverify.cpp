// The archive against the folders on disk: l and t with file arguments, and add -test.

#include <algorithm>
#include <unordered_set>

#include "archive/journal_format.h"
#include "cli/archived_selection.h"
#include "cli/archiver.h"
#include "foundation/console.h"
#include "foundation/numbers.h"
#include "foundation/scoped_override.h"
#include "inspect/folder_comparison.h"
#include "scan/folder_scanner.h"

namespace inspect {
namespace {

// Every record is read, because the selection speaks of names on disk, which may be stored as anything.
JournalSummary read_all_records(Archiver& archiver) {
  JournalQuery query = archiver.journal_query({.versioned_names = true});
  query.selection = FileSelection::everything();
  query.may_be_missing = false;
  // Drops what an earlier step of the command may have read, so that the table holds the records
  // of this reading only.
  archiver.index = {};
  const JournalSummary journal = read_archive(archiver.archive, query, archiver.index);
  print_debug("97908: dtsize %zu\n", archiver.index.dt.size());
  return journal;
}

// An add has applied -find and -replace to the stored names already.
void apply_find_and_replace(Archiver& archiver) {
  const bool follows_add = command_letter != 'l' && command_letter != 't';
  if (follows_add || (archiver.searchfrom.empty() && archiver.replaceto.empty())) return;
  print_message("97900: due to -search/replace fixing the filenames\n");
  map_table_names(archiver.name_mapping(), archiver.index.dt);
}

// All arguments fill one table, and the count of each is the growth it caused: 100 entries before
// and 130 after give 30. An entry that is there already is not counted again for a later argument.
void scan_arguments(FolderScanner& scanner, const std::vector<std::string>& arguments, const DTMap& table) {
  std::vector<int64_t> counts;
  for (const std::string& argument : arguments) {
    const int64_t before = std::ssize(table);
    scanner.scan_folder(argument, !g_norecursion);
    counts.push_back(std::ssize(table) - before);
  }
  print_message("\n");
  print_separator('-');
  for (size_t i = 0; i < arguments.size(); ++i) {
    // An argument that is not a folder gets no line of its own, but its entries are part of the
    // total below.
    if (!direxists(arguments[i])) continue;
    print_message("97899: %9s in <<%s>>\n", format_thousands(counts[i]).c_str(), arguments[i].c_str());
  }
  print_separator('-');
  print_message("97901: Total files found: %s\n", format_thousands(std::ssize(table)).c_str());
  print_message("\n");
}

void trace_tables(const Archiver& archiver) {
  if (!g_debug3) return;
  for (const auto& [name, entry] : archiver.edt) print_message("97925: EDT  %s\n", name.c_str());
  print_separator('-');
  for (const auto& [name, entry] : archiver.index.dt) print_message("97926: DT   %s\n", name.c_str());
}

// The selection of the command line, in terms of stored names.
FileSelection selection_of_records(const Archiver& archiver) {
  // With -nopath the arguments go through the same mapping as the stored names, since the records
  // could not be matched against full paths.
  if (!g_nopath) return archived_selection(archiver);
  std::vector<std::string> arguments;
  for (const std::string& file : archiver.files) arguments.push_back(map_stored_name(archiver.name_mapping(), file));
  if (std::ranges::count(arguments, "") > 0) arguments.clear();  // nothing is left of "folder/"
  return {std::move(arguments), archiver.only_list, archiver.not_list};
}

// Whether the scan should have found a file for the record.
bool is_expected_on_disk(const DTMap::value_type& item, const FileSelection& selection, uint32_t all) {
  const auto& [name, entry] = item;
  if ((entry.date == 0 && all == 0) || is_virtual_name(name, entry.date, all)) return false;
  // Holds until the function returns, so the selection below is judged as if -zfs had not been
  // given.
  const ScopedOverride snapshots_count(g_zfs, false);
  // The selection knows plain names, so the version prefix is split off first.
  return selection.is_file_selected(std::string(split_version_prefix(name, all).plain), entry.size) &&
         is_within_date_bounds(entry.date);
}

// What is on disk in name order, then what only the archive has.
std::vector<Counterparts> pair_up(const Archiver& archiver) {
  const NameMapping mapping = archiver.name_mapping();
  const DTMap& records = archiver.index.dt;
  std::vector<Counterparts> pairs;
  // Records are remembered by address. This works because the table is not changed between the two
  // loops.
  std::unordered_set<const DTMap::value_type*> paired(archiver.edt.size());
  for (const auto& on_disk : archiver.edt) {
    // The table is keyed by stored names, so the name on disk is mapped before the lookup.
    const auto found = records.find(map_stored_name(mapping, on_disk.first));
    // A record with date 0 counts as absent unless all versions are asked for; is_expected_on_disk
    // draws the same line.
    const bool is_archived = found != records.end() && (found->second.date != 0 || archiver.all != 0);
    // The pairs point into edt and index.dt, so neither table may change while the pairs are in
    // use.
    pairs.push_back({is_archived ? &*found : nullptr, &on_disk});
    // For a file without a record this inserts a null pointer, which matches no record's address
    // in the second loop.
    paired.insert(pairs.back().archived);
  }
  const FileSelection selection = selection_of_records(archiver);
  for (const auto& record : records) {
    if (!paired.contains(&record) && is_expected_on_disk(record, selection, archiver.all)) pairs.push_back({&record});
  }
  return pairs;
}

}  // namespace
}  // namespace inspect

// Reads the records, scans the folders into edt and compares the two. The order matters: the
// records must have their final names and the scan must be complete before pair_up matches one
// table with the other.
int Archiver::testverify() {
  if (files.empty() || archive.empty()) {
    print_message(files.empty() ? "97874: no files[] selected\n" : "97879: archive empty\n");
    return kStatusError;
  }
  print_message("97882: Comparing archive content to folder(s)\n");
  const JournalSummary journal = inspect::read_all_records(*this);
  // An end offset of 0 is taken as an archive that could not be read; comparing would then report
  // every file as not archived.
  if (journal.end_offset == 0) {
    print_message("97915: cannot read_archive\n");
    return kStatusError;
  }
  inspect::apply_find_and_replace(*this);

  // Entries left from an earlier scan would pass for files found on disk now.
  edt.clear();
  const FileSelection wanted = selection();
  FolderScanner scanner(wanted, edt);
  inspect::scan_arguments(scanner, files, edt);
  inspect::trace_tables(*this);

  const int status =
      inspect::FolderComparison(index, all, limit, scanner.scanned_byte_total()).run(inspect::pair_up(*this));
  // The highest status wins, so a comparison without differences does not hide trouble in the
  // journal or in the scan.
  return std::max({status, journal.status(), scanner.failures().status()});
}
