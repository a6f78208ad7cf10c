// find: the paths below some folders that match a text, masks, a date window and a size window.

#include <span>

#include "cli/archiver.h"
#include "foundation/console.h"
#include "foundation/dates.h"
#include "foundation/numbers.h"
#include "foundation/paths.h"
#include "foundation/progress.h"
#include "foundation/scoped_override.h"
#include "foundation/selection.h"
#include "foundation/text.h"
#include "scan/folder_scanner.h"
#include "scan/ordering.h"

namespace {

using Matches = std::vector<const DTMap::value_type*>;

// Fills the archiver's table with what lies below its folders, and returns only the paths that
// failed. A failure does not end the loop over the folders.
ScanFailures scan_arguments(Archiver& archiver) {
  const int64_t start_ms = now_ms();
  const FileSelection selection = archiver.selection();
  FolderScanner scanner(selection, archiver.edt);
  for (const std::string& path : archiver.files) scanner.scan_folder(path, !g_norecursion);
  print_verbose("55360: Scantime %f\n", seconds_since(start_ms));
  return scanner.failures();
}

bool is_within_windows(const DT& record) {
  return is_within_date_bounds(record.date) && is_within_size_bounds(record.size);
}

// The matches are pointers into the table, so the table must outlive them and keep its entries
// while they are in use.
Matches matching_entries(const DTMap& table, const std::string& text) {
  Matches matches;
  for (const auto& entry : table) {
    if (contains_nocase(entry.first, text) && is_within_windows(entry.second)) matches.push_back(&entry);
  }
  return matches;
}

// Who asks for a window wants to see the results along it.
std::string implied_order() {
  // With both windows set this gives "date;size;", date first. With neither it stays empty.
  std::string order;
  if (g_datefrom > 0 || g_dateto > 0) order += "date;";
  if (g_minsize != 0 || g_maxsize != kNoMaxsize) order += "size;";
  return order;
}

void put_in_order(Matches& matches) {
  // An order given by the user wins over the implied one. The choice is put into g_orderby because
  // sort_by_orderby is passed only the matches.
  const ScopedOverride order(g_orderby, g_orderby.empty() ? implied_order() : g_orderby);
  // With neither a given nor an implied order, the matches keep the order of the table.
  if (g_orderby.empty()) return;
  print_message("34939: orderby |%s|\n", g_orderby.c_str());
  sort_by_orderby(matches);
}

void print_paths(const Matches& matches, size_t limit) {
  // A limit of 0 shows everything. Otherwise it is capped at the number of matches, as taking more
  // than the span holds is undefined: limit 10 with 3 matches shows 3.
  const size_t shown = limit > 0 ? std::min(limit, matches.size()) : matches.size();
  for (const auto* match : std::span(matches).first(shown)) {
    const auto& [name, record] = *match;
    if (g_verbose) {
      print_message("%s %19s ", format_date(record.date, g_utc).c_str(), format_thousands(record.size).c_str());
    }
    print_name(name);
    print_raw("\n");
  }
}

// Folders are listed among the matches, but they are no files.
void print_totals(const Matches& matches) {
  int64_t files = 0;
  int64_t bytes = 0;
  for (const auto* match : matches) {
    if (is_folder_name(match->first)) continue;
    ++files;
    bytes += match->second.size;
  }
  print_separator('=');
  print_message("55420: Files %s for %s bytes (%s)\n", format_thousands(files).c_str(), format_thousands(bytes).c_str(),
                format_size(bytes).c_str());
}

}  // namespace

int Archiver::find() {
  if (files.empty()) {
    print_message("34577: no files selected to find\n");
    return kStatusWarning;
  }
  // Of exactly two arguments the second is a mask, not a folder: "docs" and "*.txt" search docs
  // for *.txt. One argument, or three and more, are all folders. This must come before the scan,
  // which takes its selection and its folders from the archiver.
  if (files.size() == 2) {
    print_message("34584: magically search %s\n", files.back().c_str());
    only_list.push_back(files.back());
    files.pop_back();
  }
  if (files[0] == ".") files[0] = "./";

  const ScanFailures failures = scan_arguments(*this);
  Matches matches = matching_entries(edt, searchfrom);
  put_in_order(matches);
  // The limit shortens only the list of paths. The totals below get all matches, so 25 files under
  // a limit of 10 are still totalled as 25.
  print_paths(matches, limit);
  if (!matches.empty()) print_totals(matches);
  // The status depends on the scan alone; finding nothing is no failure.
  return failures.status();
}
