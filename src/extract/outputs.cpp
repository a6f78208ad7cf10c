/*
 * Works out what an extraction will write and prepares the disk for it. list_outputs turns the
 * index into files and folders with their output names, and skip_existing takes out files that
 * need no writing. OldFiles finds what stands in the place of planned files and erases it.
 * unlock_folders gives the owner access to existing folders, and make_folders sets the final dates
 * and modes. The items point to names and entries inside the index, so it must outlive them and
 * keep those entries.
 */
#include "extract/outputs.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unordered_set>

#include "archive/attr_extension.h"
#include "archive/file_comparison.h"
#include "archive/journal_format.h"
#include "extract/disk_sink.h"
#include "extract/folder_cursor.h"
#include "extract/name_rewriter.h"
#include "foundation/attributes.h"
#include "foundation/console.h"
#include "foundation/filesystem.h"
#include "foundation/numbers.h"
#include "foundation/paths.h"
#include "foundation/work_queue.h"
#include "options/options.h"

namespace extract {

namespace {

// The reader has already left out the records of the other versions, but not their folders.
bool is_version_outside_range(const std::string& name, uint32_t all) {
  const VersionedName row = split_version_prefix(name, all);
  // A g_rangefrom of 0 means that no range was asked for. With a range of 3 to 5, the folders of
  // versions 2 and 6 are outside.
  return row.is_version_row() && g_rangefrom > 0 &&
         (std::cmp_less(row.version, g_rangefrom) || std::cmp_greater(row.version, g_rangeto));
}

int drop_collisions(std::vector<Item>& files) {
  const auto path_of = [](const Item& item) -> const std::string& { return item.output.path; };
  // Looks for a neighbour that does not sort strictly after the one before it. If there is none,
  // the paths are all different and the set need not be built.
  if (std::ranges::adjacent_find(files, std::greater_equal{}, path_of) == files.end()) return 0;
  std::unordered_set<std::string> taken;
  return static_cast<int>(std::erase_if(files, [&](const Item& file) {
    // The first file with a path keeps it, and later ones are dropped with a message.
    if (taken.insert(file.output.path).second) return false;
    print_naming({file.output.path}, "18298: KOLLISION! %s\n", file.output.path.c_str());
    return true;
  }));
}

void trace_rewriting(const ArchiveIndex& index, const Outputs& outputs) {
  const auto live_files = std::ranges::count_if(
      index.dt, [](const auto& entry) { return entry.second.date != 0 && !is_folder_name(entry.first); });
  print_message("52217: size  before %12s\n", format_thousands(std::ssize(index.dt)).c_str());
  print_message("17995: Files before %12s\n", format_thousands(std::ssize(index.dt) - live_files).c_str());
  print_message("17996: dirs  before %12s\n\n", format_thousands(live_files).c_str());
  const int64_t kept = std::ssize(index.dt) - outputs.collisions;
  print_message("18181: size  after  %12s\n", format_thousands(kept).c_str());
  print_message("52218: Files before %12s\n", format_thousands(kept - std::ssize(outputs.files)).c_str());
  print_message("52219: dirs  before %12s\n", format_thousands(std::ssize(outputs.files)).c_str());
}

bool is_like_stored(const struct stat& existing, const DT& entry) {
  // A negative stored size agrees with whatever size the file has.
  const bool size_matches = entry.size < 0 || existing.st_size == entry.size;
  return S_ISREG(existing.st_mode) && size_matches && file_info_of(existing).date == entry.date;
}

void skip_taken_names(std::vector<Item>& files, FolderCursor& cursor, Skipped& skipped) {
  skipped.count += static_cast<int64_t>(std::erase_if(files, [&](const Item& file) {
    // A link or a folder with the name takes it just as a file does, since status does not follow
    // links. Neither is a regular file, so both are listed as unlike what is stored.
    const auto existing = cursor.status(file.output);
    if (!existing) return false;
    if (g_verbose) print_naming({file.output.path}, "? %s\n", file.output.path.c_str());
    if (!is_like_stored(*existing, *file.entry)) skipped.unlike_stored.push_back(file.output.path);
    return true;
  }));
}

// A file with another name is rewritten rather than given the stored mode: that name may be another user's file.
bool refresh_if_identical(const Item& file, const ArchiveIndex& index, FolderCursor& cursor) {
  const auto existing = cursor.status(file.output);
  if (!existing || existing->st_nlink > 1) return false;
  // The fragments of another archive's part, which took the place of ours, have the SHA-1s: only the CRC-32 tells.
  const FileComparison found = compare_file_to_entry(index, *file.stored_name, *file.entry, file.output.path);
  if (!found.equal || decode_attr_extension(file.entry->extension).contradicts(found.crc32)) return false;
  const FileInfo info = file_info_of(*existing);
  const int64_t attr = restorable_attr(file.entry->attr, file.output.path);
  if (info.date == file.entry->date && info.attr == attr) return true;
  // O_NONBLOCK keeps the open from waiting for a writer, should a FIFO have taken the name since
  // its status was read.
  const File identical = cursor.open(file.output, O_RDONLY | O_NONBLOCK);
  if (identical) identical.set_date_and_mode(file.entry->date, attr);
  // A file that cannot be opened to correct its date and mode does not count as identical, so it
  // stays in the list for extraction.
  return static_cast<bool>(identical);
}

int64_t skip_identical_files(std::vector<Item>& files, const ArchiveIndex& index, size_t threads) {
  // Each worker has a cursor of its own, as a cursor serves one thread at a time. At least one is
  // made, even for a thread count of 0.
  std::vector<FolderCursor> cursors(std::max<size_t>(threads, 1));
  // Of char rather than bool: vector<bool> packs its elements into shared bytes, which several
  // threads must not write at once.
  std::vector<char> identical(files.size());
  parallel_for(files.size(), threads,
               [&](size_t i, size_t worker) { identical[i] = refresh_if_identical(files[i], index, cursors[worker]); });
  return static_cast<int64_t>(std::erase_if(files, [&](const Item& file) {
    // The index comes from the element's address, so the predicate has to take it by reference.
    // Each element is tested at its old place, before it is moved forward, and its position
    // therefore still fits the flags.
    if (!identical[static_cast<size_t>(&file - files.data())]) return false;
    if (g_verbose) print_naming({file.output.path}, "= %s\n", file.output.path.c_str());
    return true;
  }));
}

// A stored "/" or "//" stands for the folder that the names go under: the -to folder, a version folder of -all, or "/"
// itself, which keep their own modes.
int64_t folder_attr(const Item& folder, uint32_t all) {
  // True for a name of nothing but slashes once the version prefix is off. The 0 then stands for
  // no stored mode, which unlock_folders and make_folders both go by.
  const bool is_top =
      split_version_prefix(*folder.stored_name, all).plain.find_first_not_of('/') == std::string_view::npos;
  return is_top ? 0 : folder.entry->attr;
}

}  // namespace

Outputs list_outputs(const ArchiveIndex& index, const Naming& naming) {
  Outputs outputs;
  NameRewriter rewriter(naming.filelength);
  for (const auto& [name, entry] : index.dt) {
    // Comes before the filters below, so that entries which are left out use up their numbers and
    // names too. The names of the others then do not depend on with_deleted.
    const std::string rewritten = naming.rewrites ? rewriter.make_extract_name(name, entry) : "";
    const bool is_folder = is_folder_name(name);
    // A date of 0 marks a deleted entry.
    if (name.empty() || (entry.date == 0 && !naming.with_deleted)) continue;
    if (is_folder && ((naming.rewrites && flattens_names()) || is_version_outside_range(name, naming.all))) continue;
    Item item{&name, &entry, map_output_name(naming.mapping, name, naming.unpaired, rewritten)};
    if (!is_folder) {
      outputs.files.push_back(std::move(item));
    } else if (!item.output.path.empty()) {
      outputs.folders.push_back(std::move(item));
    }
  }
  // Folders are not checked, as several stored folders may share one on disk.
  outputs.collisions = drop_collisions(outputs.files);
  if (naming.rewrites && g_debug3) trace_rewriting(index, outputs);
  return outputs;
}

Skipped skip_existing(Outputs& outputs, const ArchiveIndex& index, bool force, size_t threads) {
  // Under force an existing file is left out only if it is identical; the others stay in the list
  // to be replaced. Without force whatever has the name is kept.
  if (force) return {skip_identical_files(outputs.files, index, threads)};
  FolderCursor cursor;
  Skipped skipped;
  skip_taken_names(outputs.files, cursor, skipped);
  return skipped;
}

OldFiles::OldFiles(Plan& plan, const std::vector<FileEntry>& archive_parts) {
  if (plan.index().lacks_data()) return;
  constexpr int64_t kStatBlockSize = 512;
  std::vector<struct stat> parts(archive_parts.size());
  // stat follows links, so a part that is given as a link is recognised by the file it leads to.
  // For a part that cannot be examined the record stays zeroed.
  for (size_t i = 0; i < parts.size(); ++i) stat(archive_parts[i].name.c_str(), &parts[i]);

  FolderCursor cursor;
  for (PlannedFile& file : plan.files()) {
    const auto old = is_folder_name(file.output.path) ? std::nullopt : cursor.status(file.output);
    if (!old) continue;
    const bool untouchable =
        S_ISCHR(old->st_mode) || S_ISBLK(old->st_mode) ||
        std::ranges::any_of(parts, [&](const struct stat& part) { return is_same_file(part, *old); });
    const Kind kind = untouchable ? Kind::kUntouchable : S_ISREG(old->st_mode) ? Kind::kRegular : Kind::kOther;
    // Holds a pointer into the plan's list of files, which must not be reallocated before erase
    // has run.
    files_.push_back({&file, kind});
    // Counts the space that erasing would free. A file with a second name keeps its blocks, so it
    // adds nothing. Blocks are counted in units of 512 bytes: 8 of them are 4096 bytes.
    if (kind == Kind::kRegular && old->st_nlink == 1) bytes_ += old->st_blocks * kStatBlockSize;
  }
}

int64_t OldFiles::erase() {
  FolderCursor cursor;
  int64_t erased = 0;
  for (const auto& [successor, kind] : files_) {
    if (g_verbose) print_naming({successor->output.path}, "52299: * %s\n", successor->output.path.c_str());
    if (kind != Kind::kUntouchable && cursor.remove(successor->output)) {
      ++erased;
      continue;
    }
    // errno still holds the reason from remove here; it has to be read before the message is
    // printed, as output may change it.
    const std::string reason = kind == Kind::kUntouchable ? "a device or a part of the archive" : std::strerror(errno);
    print_naming({successor->output.path}, "52307: ************ HIGHLANDER FILE! %s cannot be erased (%s)\n",
                 successor->output.path.c_str(), reason.c_str());
    // A regular file that could not be removed is marked for its successor to truncate. Devices,
    // parts of the archive and other kinds are not.
    successor->truncates = kind == Kind::kRegular;
  }
  return erased;
}

void unlock_folders(const std::vector<Item>& folders, uint32_t all) {
  FolderCursor cursor;
  for (const Item& folder : folders) {
    // Folders without stored permissions are passed over, because make_folders would not set a
    // mode that takes the added rights away again.
    const auto existing = permissions_of(folder_attr(folder, all)) ? cursor.status(folder.output) : std::nullopt;
    if (!existing || (existing->st_mode & S_IRWXU) == S_IRWXU) continue;
    const File locked = cursor.open(folder.output, O_RDONLY | O_DIRECTORY);
    // Adds the owner's rights and keeps the other bits: 0555 becomes 0755.
    if (locked) fchmod(locked.descriptor(), (existing->st_mode & ALLPERMS) | S_IRWXU);
  }
}

int make_folders(const std::vector<Item>& folders, uint32_t all) {
  std::vector<const Item*> inner_first;
  for (const Item& folder : folders) inner_first.push_back(&folder);
  // In falling order a path comes before its own beginnings, so "a/b/" is handled before "a/".
  // Creating something in a folder changes the folder's date, and a stored mode may forbid writing
  // to it, so the outer folder must get both after the inner one is done.
  std::ranges::stable_sort(inner_first, std::greater{},
                           [](const Item* folder) -> const std::string& { return folder->output.path; });
  FolderCursor cursor;
  int failures = 0;
  for (const Item* folder : inner_first) {
    print_debug2("50436: makepath %s  %d  %d\n", folder->output.path.c_str(), g_rangefrom, g_rangeto);
    // A failure is reported and counted, and the remaining folders still get their turn.
    if (cursor.make_folder(folder->output, folder->entry->date, folder_attr(*folder, all))) continue;
    print_os_error("17451", folder->output.path);
    ++failures;
  }
  return failures;
}

}  // namespace extract
