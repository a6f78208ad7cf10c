/*
 * Works out in the constructor what an add has to store: it scans the arguments into edt, pairs
 * each scanned file with its index record, picks the entries to read into vf_ and collects the
 * stored names that are gone. The order of steps matters. Entering files marks their index records
 * as present, and find_removed takes the unmarked ones as gone; the hash checks set forceadd
 * before compare consults it. Entries point into edt, generated_ and the index, and vf_ points
 * into entries_, a deque that may grow at its end without moving its elements.
 */
#include "add/plan.h"

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

#include "add/listings.h"
#include "add/paranoid.h"
#include "add/reading_order.h"
#include "archive/journal_format.h"
#include "archive/unmatched_names.h"
#include "cli/archived_selection.h"
#include "foundation/attributes.h"
#include "foundation/console.h"
#include "foundation/dates.h"
#include "foundation/numbers.h"
#include "foundation/paths.h"
#include "foundation/progress.h"
#include "foundation/text.h"
#include "scan/folder_scanner.h"

namespace add {
namespace {

constexpr int64_t kPlainFile = attribute_word(S_IFREG | 0644);
// The length of standard input is unknown until it has been read, so this nominal size stands in
// the record and the totals.
constexpr int64_t kAssumedStdinSize = 4;
constexpr size_t kLongName = 255;
// DT::data of an archived entry that still exists.
constexpr int64_t kPresent = 1;

bool is_ads_name(const std::string& name) { return contains(name, ":$DATA"); }

// The tests go from strongest to weakest. A forced entry is read whatever its date; otherwise
// undated entries and folders are not, while new files and those with another date or size are.
bool needs_reading(const Entry& entry) {
  const DT& file = entry.file();
  if (entry.forceadd) return true;
  if (file.date == 0 || is_folder_name(entry.path())) return false;
  if (entry.archived == nullptr || g_force) return true;
  if (file.date != entry.archived->date || file.size != entry.archived->size) return true;
  // Same date and size normally mean unchanged, but office files are read again regardless unless
  // g_xls is set.
  return !g_xls && is_office_file(entry.stored_name()) && !is_ads_name(entry.stored_name());
}

// The file would grow for as long as it is being read.
bool is_the_output(const DTMap::value_type& scanned, const Destination& destination) {
  // The size is compared first, which spares is_same_file for files of any other size.
  return destination.resume_at && scanned.second.size == destination.before.size &&
         is_same_file(scanned.first, destination.arcname);
}

// Names mostly come in order, so the search starts behind the last one found.
DT* find_next(DTMap& table, DTMap::iterator& next, const std::string& name) {
  // A miss leaves next where it was, so new files do not lose the place. With a and c in the
  // table, looking up a, b, c finds a at once, searches in vain for b, and still finds c at next.
  const auto found = next != table.end() && next->first == name ? next : table.find(name);
  if (found == table.end()) return nullptr;
  next = std::next(found);
  return &found->second;
}

void trace_record(const char* number, const DTMap::value_type& record) {
  const auto& [name, file] = record;
  print_debug3("%s: first %s date %ld size %ld attr %ld data %ld ptrsi %zu\n", number, name.c_str(), file.date,
               file.size, file.attr, file.data, file.ptr.size());
}

void trace_table(const char* number, const DTMap& table) {
  if (!g_debug3) return;
  for (const auto& record : table) trace_record(number, record);
}

}  // namespace

Plan::Plan(Archiver& archiver, const Destination& destination)
    : archiver_(archiver), mapping_(archiver.name_mapping()) {
  archiver.edt.clear();
  if (g_stdin) {
    enter_standard_input();
  } else {
    scan();
  }
  trace_table(g_stdin ? "62198" : "62113", archiver.edt);
  enter_scanned_files(destination);
  keep_one_entry_per_name();
  if (g_stdin) {
    // The made-up date and size say nothing about the content, so it is forced. at() throws if no
    // entry was made for standard input.
    entries_.at(0).source = Entry::Source::kStandardInput;
    entries_.at(0).forceadd = true;
  }
  // Comes after the clash check, so the list names just the entries that are kept, and before
  // compare, which puts it into vf_.
  if (g_filelist || g_hashdeep) enter_generated_list();
  if (g_paranoid) {
    hashselect(entries_, archiver.threads);
  } else {
    recheck_recent_files(entries_, archiver.index, archiver.threads);
  }
  for (Entry& entry : entries_) compare(entry);
  // The sort key goes into data of the scanned records; the presence marks sit in data of the
  // index records, so sorting does not disturb find_removed.
  sort_for_reading(vf_, archiver.limit);
  find_removed();
  trace_table("62518", archiver.edt);
  print_debug3("62524: vf size %zu\n", vf_.size());
  for (const Entry* entry : vf_) trace_record("62541", *entry->scanned);
}

Plan::~Plan() {
  if (list_file_) print_debug2("42972: deleting tempfile %s\n", list_file_->path().c_str());
}

// An empty scan is not reported as a miss.
bool Plan::misses_find() const { return !archiver_.edt.empty() && !is_found_in(mapping_, archiver_.edt); }

void Plan::scan() {
  const FileSelection selection = archiver_.selection();
  scanned_folders_ = hold_argument_folders(archiver_.files);
  FolderScanner scanner(selection, archiver_.edt);
  for (const std::string& path : archiver_.files) {
    // One folder argument is enough. has_nothing_to_do then counts the entries found as work even
    // if none has to be read.
    walked_folder_ |= direxists(path);
    // -dataset names every change below a folder whose own entry changed.
    if (!g_dataset.empty() && is_folder_name(path)) {
      scanner.scan_entry(path);
    } else {
      scanner.scan_folder(path, !g_norecursion);
    }
  }
  // Kept for find_removed, so that names below a place that could not be scanned are not taken for
  // removed.
  failures_ = scanner.failures();
  if (!g_vesko) clear_progress_line();
}

// Needs at least one argument, whose last path component becomes the name.
void Plan::enter_standard_input() {
  const std::string name = extract_filename(archiver_.files.front());
  print_verbose("40587: REBUILDING STDIN filename to %s\n", name.c_str());
  print_debug("40828: IMPORT FROM STDIN\n");
  archiver_.edt[name] = {.date = now_decimal_date(), .size = kAssumedStdinSize, .attr = kPlainFile};
}

void Plan::enter_scanned_files(const Destination& destination) {
  DTMap& dt = archiver_.index.dt;
  auto next = dt.begin();
  for (auto& scanned : archiver_.edt) {
    std::string stored = map_stored_name(mapping_, scanned.first);
    // A folder that the mapping leaves without a name is dropped quietly, but a file would lose
    // its content, so that stops the add.
    if (stored.empty() && is_folder_name(scanned.first)) continue;
    if (stored.empty()) throw std::runtime_error("no name is left to store <<" + scanned.first + ">> under");
    DT* archived = find_next(dt, next, stored);
    // Marked before the steps below skip the output or drop the pointer: the file exists either
    // way and must not count as removed.
    if (archived != nullptr) archived->data = kPresent;
    if (is_the_output(scanned, destination)) continue;
    // ZFS has said that what -dataset scans changed, which a time within the same second would hide.
    if (!g_dataset.empty()) archived = nullptr;
    entries_.push_back({.scanned = &scanned,
                        .archived = archived,
                        .folder = scanned_folders_ ? scanned_folders_->find(scanned.first) : nullptr});
    if (stored != scanned.first) entries_.back().renamed = std::move(stored);
  }
}

// -nopath, -to and -find can give several paths one name, of which a version holds only the last.
void Plan::keep_one_entry_per_name() {
  // Names in strictly ascending order cannot repeat, so a, b, c returns here without building a
  // table. The order a, c, b goes on, though it holds no duplicate.
  if (std::ranges::adjacent_find(entries_, std::greater_equal(), &Entry::stored_name) == entries_.end()) return;
  std::unordered_map<std::string_view, const Entry*> owners;
  // Later entries overwrite earlier ones, so the last path owns the name.
  for (const Entry& entry : entries_) owners[entry.stored_name()] = &entry;

  // Holds the scanned records rather than the entries, because erasing moves entries to other
  // addresses.
  std::unordered_set<const DTMap::value_type*> displaced;
  for (const Entry& entry : entries_) {
    const Entry& owner = *owners.at(entry.stored_name());
    if (&owner == &entry) continue;
    displaced.insert(entry.scanned);
    // Folders under one name, or two paths to the same file, lose no content and are displaced
    // without an error.
    if (is_folder_name(entry.path()) || is_same_file(entry.path(), owner.path())) continue;
    print_naming({entry.path(), owner.path(), entry.stored_name()},
                 "ERROR: <<%s>> is not stored, because <<%s>> gets the same name <<%s>>\n", entry.path().c_str(),
                 owner.path().c_str(), entry.stored_name().c_str());
    has_name_clash_ = true;
  }
  std::erase_if(entries_, [&](const Entry& entry) { return displaced.contains(entry.scanned); });
}

void Plan::enter_generated_list() {
  TemporaryFile& list = list_file_.emplace();
  // With both options set, the hashdeep list is the one written.
  if (g_hashdeep) {
    write_hashdeep_list(archiver_, list.path());
  } else {
    write_file_list(entries_, std::ssize(archiver_.index.ver), list.file());
  }
  FileInfo info = file_info_of(list.file().status());
  info.attr = kPlainFile;
  print_message("%s size %s\n", g_hashdeep ? "62275: Uncompressed hashdeep" : "62237: Uncompressed filelist",
                format_thousands(info.size).c_str());
  enter_generated(list.path(), g_hashdeep ? kHashdeepListName : kFileListName, info);
}

// Made-up records live in generated_, so that edt holds nothing but what was scanned. The entry is
// forced, as its content is new for each add.
Entry& Plan::enter_generated(const std::string& path, std::string_view stored_name, const FileInfo& info) {
  auto& generated = *generated_.emplace(path, DT{.date = info.date, .size = info.size, .attr = info.attr}).first;
  Entry& entry =
      entries_.emplace_back(Entry{.scanned = &generated, .renamed = std::string(stored_name), .forceadd = true});
  // Ties the entry to a copy stored by an earlier add, and marks that copy so that find_removed
  // passes over it.
  if (const auto archived = archiver_.index.dt.find(stored_name); archived != archiver_.index.dt.end()) {
    archived->second.data = kPresent;
    entry.archived = &archived->second;
  }
  return entry;
}

// The listing is built before its own entry exists, so it does not name itself. It bypasses
// compare, hence the updates of vf_ and the byte count here, and it is read last. The entry points
// to fast_listing_, whose text must stay unchanged until it has been read.
const Entry& Plan::add_fast_listing() {
  fast_listing_ = list_entries(vf_);
  const std::string size = format_thousands(std::ssize(fast_listing_));
  print_debug2("62848: vf %s memneeded %s %s position %s\n", format_thousands(std::ssize(vf_)).c_str(), size.c_str(),
               format_size(std::ssize(fast_listing_)).c_str(), "0");
  print_debug2("61213: INFO => memfile %s\n", std::string(kMemoryFileName).c_str());
  print_debug2("62772: ramfile ready on size %s\n", size.c_str());
  const FileInfo info{.size = std::ssize(fast_listing_), .date = now_decimal_date(), .attr = kPlainFile};
  Entry& entry = enter_generated(std::string(kMemoryFileName), kMemoryFileName, info);
  entry.source = Entry::Source::kMemory;
  entry.memory = &fast_listing_;
  entry.file().creationdate = entry.file().accessdate = info.date;
  vf_.push_back(&entry);
  counts_.bytes_to_read += info.size;
  return entry;
}

void Plan::compare(Entry& entry) {
  DT& file = entry.file();
  const std::string& stored = entry.stored_name();
  counts_.scanned_bytes += file.size;
  counts_.folders += is_folder_name(entry.path());
  counts_.ads_names += is_ads_name(stored);
  counts_.long_names += stored.size() > kLongName;
  if (!g_xls && is_office_file(stored)) {
    ++counts_.office_files;
    counts_.office_bytes += file.size;
    print_debug3("\n");
    print_debug3("62357: ENFORCING XLS/PPT %s\n", entry.path().c_str());
  }
  // Raised before needs_reading, so that a file whose date equalled the archived one now differs
  // from it and is read.
  if (g_touch) ++file.date;
  if (!needs_reading(entry)) return;
  counts_.bytes_to_read += file.size;
  vf_.push_back(&entry);
}

void Plan::find_removed() {
  if (!g_dataset.empty()) return find_gone();
  const ScanFailures unseen = map_failures(mapping_, failures_);
  for (const auto& [name, archived] : archiver_.index.dt) {
    if (archived.date != 0 && archived.data != kPresent && !unseen.covers(name)) removed_.push_back(&name);
  }
  print_debug("65140: Removed count %s\n", format_thousands(std::ssize(removed_)).c_str());
}

// -dataset scans only what changed, and the rest of the archive stands but for what ZFS reports removed: an entry, and
// what was stored under it as a folder.
void Plan::find_gone() {
  DTMap& dt = archiver_.index.dt;
  // Guards against duplicates: if both d and d/a are reported gone, d/a is reached twice but
  // listed once.
  std::unordered_set<const std::string*> found;
  const auto remove = [&](const DTMap::value_type& archived) {
    if (archived.second.date != 0 && archived.second.data != kPresent && found.insert(&archived.first).second)
      removed_.push_back(&archived.first);
  };
  for (const std::string& path : archiver_.gone) {
    const std::string name = strip_trailing_slashes(map_stored_name(mapping_, path));
    if (const auto entry = dt.find(name); entry != dt.end()) remove(*entry);
    // The slash keeps the match to whole components: tank/data covers tank/data/ and tank/data/x,
    // but not tank/data2. Names with one prefix are neighbours in the sorted table, so the walk
    // can stop at the first that lacks it.
    const std::string folder = name + "/";
    for (auto inside = dt.lower_bound(folder); inside != dt.end() && inside->first.starts_with(folder); ++inside)
      remove(*inside);
  }
  print_debug("65140: Removed count %s\n", format_thousands(std::ssize(removed_)).c_str());
}

}  // namespace add
