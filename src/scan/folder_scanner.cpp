/*
 * Turns what a TreeWalker meets into records of a DTMap, and builds folder totals and sub-folder
 * lists for callers. Both public scan methods go through walk, whose visitor hands each entry to
 * add_scanned_file; accepts decides there whether a record is made. Counters and failures belong
 * to the scanner and add up over its calls, so several paths can be scanned into one table and
 * judged together.
 */
#include "scan/folder_scanner.h"

#include "foundation/console.h"
#include "foundation/dates.h"
#include "foundation/numbers.h"
#include "foundation/paths.h"
#include "foundation/progress.h"
#include "foundation/text.h"
#include "options/options.h"
#include "scan/tree_walker.h"

namespace {

constexpr char kFindCommand = 'j';  // applies the date window itself

// Gives 0 for folders, and for everything unless g_date is set. It runs before accepts does, so a
// file that is then turned down has had its date looked up as well. `recurse` only picks the
// number in the trace line.
int64_t creation_date_of(const std::string& name, bool recurse) {
  if (!g_date || is_folder_name(name)) return 0;
  const int64_t date = get_birth_time(name);
  print_debug3("%s Birth date %s of %s\n", recurse ? "49865:" : "49897:", format_date(date, g_utc).c_str(),
               name.c_str());
  return date;
}

}  // namespace

FolderScanner::FolderScanner(const FileSelection& selection, DTMap& table, Filter filter)
    : selection_(selection), table_(table), filter_(filter) {}

void FolderScanner::scan_folder(const std::string& path, bool recurse) { walk(path, recurse, true); }

void FolderScanner::scan_entry(const std::string& path) { walk(path, false, false); }

void FolderScanner::walk(const std::string& path, bool recurse, bool enters_top) {
  // A starting path that is pruned leaves neither a record nor a failure, so the caller sees an
  // empty result.
  if (selection_.prunes(path)) return;
  const TreeWalker walker{
      .prunes = [this](const std::string& entry) { return selection_.prunes(entry); },
      .visit = [&](const std::string& name,
                   const FileInfo& info) { add_scanned_file(name, info, creation_date_of(name, recurse)); },
      .failures = failures_,
      .recurse = recurse,
      .enters_top = enters_top};
  walker.walk(path);
}

// A name already in the table gets these fields overwritten in its existing record, but is counted
// again in the totals.
void FolderScanner::add_scanned_file(const std::string& name, const FileInfo& info, int64_t creation_date) {
  if (!accepts(name, info)) return;
  // Names arrive in order, so most belong at the end.
  DT& record = table_.try_emplace(table_.end(), name)->second;
  record.date = info.date;
  record.size = info.size;
  record.attr = g_noattributes ? 0 : info.attr;
  record.data = 0;
  record.creationdate = creation_date;
  record.accessdate = 0;
  record.device = info.device;
  record.inode = info.inode;

  ++scanned_file_count_;
  scanned_byte_total_ += info.size;
  print_scan_progress();
}

// A selection that takes everything returns before the date window is looked at, so no date bound
// applies to it. kPruneOnly skips just the test by name and size.
bool FolderScanner::accepts(const std::string& name, const FileInfo& info) const {
  if (selection_.selects_everything()) return true;
  if (filter_ == Filter::kSelected && !selection_.is_file_selected(name, info.size)) return false;
  return command_letter == kFindCommand || is_within_date_bounds(info.date);
}

void FolderScanner::print_scan_progress() {
  const bool shows_memory = g_debug5 && scanned_file_count_ % 1'000'000 == 0;
  if (g_noeta && !shows_memory) return;
  // The clamp covers a clock that went back, and the added 1 keeps the division for files per
  // second away from zero: 2000 entries after 999 ms count as 1000 ms, which gives 2000 a second.
  const int64_t elapsed_ms = std::max<int64_t>(now_ms() - start_time_ms, 0) + 1;
  const int seconds = static_cast<int>(elapsed_ms / 1000);
  // Storing the second while comparing it limits the line to one for each new second; the initial
  // -1 lets the first entry through. The memory line does not touch the stored second.
  if (!shows_memory && std::exchange(shown_second_, seconds) == seconds) return;

  const auto entries = static_cast<int64_t>(table_.size());
  // The carriage return leaves the cursor on the line, so the next progress line overwrites this
  // one; the memory line ends with a newline and stays.
  const std::string ending =
      shows_memory ? format_text(" RAM~ %10s\n", format_size(estimate_dt_ram(table_) / 100 * 165).c_str()) : "\r";
  print_message("47951: Scanned %10s %s %10s file/s (%21s)%s", format_thousands(entries).c_str(),
                format_hms(seconds).c_str(), format_thousands(entries * 1000 / elapsed_ms).c_str(),
                format_thousands(scanned_byte_total_).c_str(), ending.c_str());
}

// An empty name gives all zeros with `incomplete` false, just as if nothing had been found.
FolderSize getfoldersize(const FileSelection& selection, const std::string& folder) {
  constexpr size_t kLongName = 255;
  if (folder.empty()) return {};
  const std::string path = strip_trailing_slashes(folder);
  print_debug("29247: Scanning dir <<%s>>\n", path.c_str());
  DTMap table;
  FolderScanner scanner(selection, table);
  scanner.scan_folder(path);
  clear_progress_line();

  FolderSize size{.incomplete = !scanner.failures().failed_paths().empty()};
  for (const auto& [name, record] : table) {
    // Measures the whole stored path in bytes, not its last part; the comparison adds 1 or 0.
    size.long_names += name.size() > kLongName;
    ++(is_folder_name(name) ? size.folders : size.files);
    size.bytes += record.size;
  }
  print_debug("29260: files %s dirs %s size %s long %s\n", format_thousands(size.files).c_str(),
              format_thousands(size.folders).c_str(), format_thousands(size.bytes).c_str(),
              format_thousands(size.long_names).c_str());
  return size;
}

// An empty list means that the folder was read and nothing in it passed, whereas nullopt means
// that it could not be read. The names come back without the prefix.
std::optional<std::vector<std::string>> list_subfolders(const FileSelection& selection, const std::string& folder) {
  const std::string prefix = add_trailing_slash(folder);
  const auto names = list_folder(prefix);
  if (!names) {
    print_message("56724: cannot scan in <<%s>>\n", prefix.c_str());
    return std::nullopt;
  }
  std::vector<std::string> subfolders;
  for (const std::string& name : *names) {
    const std::string path = prefix + name;
    print_debug3("56712: working on thename %s fullname %s\n", name.c_str(), path.c_str());
    // ".zfs" is left out whatever the selection says. Testing the name first spares the disk
    // lookup for entries that would be dropped anyway.
    if (name == ".zfs" || !selection.is_name_selected(name)) continue;
    if (direxists(path)) {
      subfolders.push_back(name);
    } else {
      print_debug3("56719: no direxists fullname %s\n", path.c_str());
    }
  }
  for (size_t i = 0; i < subfolders.size(); ++i) print_debug("56700: %03zu  %s\n", i, subfolders[i].c_str());
  return subfolders;
}
