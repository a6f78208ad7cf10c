// k: deletes from an extracted folder whatever the archive does not hold.

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <unordered_set>

#include "archive/backup_files.h"
#include "archive/parts.h"
#include "cli/archiver.h"
#include "foundation/console.h"
#include "foundation/filesystem.h"
#include "foundation/numbers.h"
#include "foundation/paths.h"
#include "foundation/terminal.h"
#include "scan/empty_folders.h"
#include "scan/folder_scanner.h"

namespace {

// Deletes from a folder on disk what an archive does not hold under the matching stored path. The
// archive index is read first, then the folder is scanned, the names that must stay are collected,
// and the rest is listed, confirmed by the user and deleted. The comparison is by name alone, so a
// file whose content differs from the archived one stays. Both the judging and the deleting go
// through one ConfinedFolder opened before the scan. A failure in the early steps ends the command
// before anything is listed.
constexpr int kStatusMissingArgument = -1;

// The path under which a folder was stored and the one it was extracted to, both without trailing slashes.
struct Extraction {
  std::string stored;
  std::string on_disk;

  // Nothing for a name outside the stored path.
  std::optional<std::string> place_of(const std::string& name) const {
    // A single stored file maps straight to the target. With stored "a/b.txt" and on_disk
    // "out/c.txt", the name "a/b.txt" becomes "out/c.txt".
    if (name == stored && !is_folder_name(name)) return on_disk;
    // The slash keeps siblings out: with stored "home/docs", "home/docs2/a" is no match, while
    // "home/docs/x/y" extracted to "/tmp/out" becomes "/tmp/out/x/y".
    const std::string prefix = add_trailing_slash(stored);
    if (!name.starts_with(prefix)) return std::nullopt;
    return add_trailing_slash(on_disk) + name.substr(prefix.size());
  }
};

// The names on disk that must stay.
class KeepList {
 public:
  // False when the archive holds nothing under the stored path.
  [[nodiscard]] bool add_archived(const DTMap& archived, const Extraction& extraction) {
    bool holds_any = false;
    for (const auto& [name, record] : archived) {
      const std::optional<std::string> place = extraction.place_of(name);
      // A name outside the stored path is kept as it stands, but does not count towards the
      // result.
      const std::string& kept = place ? *place : name;
      if (record.date == 0) print_verbose("53272: DELETED ");
      print_verbose("53277: Into zpaq %s  > renamed %s\n", name.c_str(), kept.c_str());
      // A record with date 0 is a deletion, so its name is not protected and a file of that name
      // on disk can be listed.
      if (record.date == 0) continue;
      names_.insert(kept);
      holds_any |= place.has_value();
    }
    return holds_any;
  }

  // Climbs from the name to the top: "/tmp/out/a" adds itself, "/tmp/out/", "/tmp/" and "/". A
  // relative name ends with an empty path instead, and the root needs its own stop because it has
  // nothing above it.
  void add_with_folders_above(std::string name) {
    while (!name.empty()) {
      names_.insert(name);
      if (name == "/") break;
      name = extract_path(strip_trailing_slashes(name));
    }
  }

  // The match is on the exact string, so a folder has to be entered with its trailing slash to be
  // found.
  bool contains(const std::string& name) const { return names_.contains(name); }

 private:
  std::unordered_set<std::string> names_;
};

FileIdentities files_of_archive(const std::string& archive) {
  FileIdentities own;
  for (const FileEntry& part : find_parts(archive)) own.add(part.name);
  own.add(g_index);
  // An archive in several parts also has a hash list and an index of its own beside the parts.
  if (has_wildcards(archive)) {
    const BackupCompanions companions = backup_companions(archive, std::nullopt);
    own.add(companions.hash_list);
    own.add(companions.index);
  }
  return own;
}

// Every name, whatever the options select: one that is left out here would be deleted.
bool read_whole_index(Archiver& archiver) {
  JournalQuery query = archiver.journal_query();
  query.selection = FileSelection::everything();
  query.all = 0;
  // A missing part, with later ones behind it, is among the errors.
  return read_archive(archiver.archive, query, archiver.index).status() == kStatusOk;
}

// Each listed name is stamped as soon as it is judged, and deleted only while it is still that file or folder.
class KillList {
 public:
  // An entry that judge() turns down is neither listed nor counted in the bytes. The folder is
  // held by reference and must outlive the list.
  KillList(const DTMap& found, const KeepList& keep, const ConfinedFolder& top) : top_(top) {
    for (const auto& [name, record] : found) {
      if (keep.contains(name)) continue;
      const std::optional<FileStamp> stamp = judge(name);
      if (!stamp) continue;
      (is_folder_name(name) ? folders_ : files_).push_back({name, *stamp});
      bytes_ += record.size;
    }
  }

  // Shows the list, asks, deletes, and returns the status.
  int carry_out() const {
    for (const JudgedEntry& entry : folders_)
      print_naming({entry.name}, "53295: Dir  to be killed %s\n", entry.name.c_str());
    for (const JudgedEntry& entry : files_)
      print_naming({entry.name}, "53300: File to be killed %s\n", entry.name.c_str());
    print_message("\n");
    if (folders_.empty() && files_.empty()) {
      print_message("53307: Nothing to do\n");
      // The list can be empty because entries were kept with a warning, and that warning still has
      // to reach the caller.
      return std::max(kStatusOk, kept_status_);
    }
    // The short circuit ensures that nothing is deleted without the right captcha. A refusal and
    // an incomplete deletion both give a warning.
    return is_confirmed() && remove_all() ? kept_status_ : kStatusWarning;
  }

 private:
  // What lies on another mount than the folder, or behind a link, stays.
  std::optional<FileStamp> judge(const std::string& name) {
    const auto status = top_.status(name);
    if (status) return FileStamp::of(*status);
    // An entry that has vanished since the scan needs no deletion, so it is dropped without a
    // message or a warning. errno is still that of the status call above.
    if (errno == ENOENT) return std::nullopt;
    print_naming({name},
                 errno == EXDEV ? "53301: Kept %s: it lies on another mount than -to\n"
                                : "53302: Kept %s: it cannot be reached below -to without a link\n",
                 name.c_str());
    kept_status_ = kStatusWarning;
    return std::nullopt;
  }

  bool is_confirmed() const {
    print_message("53312: Directories to be removed %s\n", format_thousands(std::ssize(folders_)).c_str());
    print_message("53313: Files       to be removed %s (%s bytes)\n", format_thousands(std::ssize(files_)).c_str(),
                  format_thousands(bytes_).c_str());
    // The word depends on the list, so it cannot be typed by habit: 3 files, 1 folder and 1000
    // bytes give "kilL1004".
    const std::string word = "kilL" + std::to_string(std::ssize(files_) + std::ssize(folders_) + bytes_);
    print_message("53313: Captcha to continue %s\n", word.c_str());
    const bool confirmed = read_token() == word;
    print_message(confirmed ? "53323: Captcha OK\n" : "53320: Wrong captcha\n");
    return confirmed;
  }

  bool remove_all() const {
    int64_t removed_files = 0;
    // Files go before folders, since a folder has to be emptied before it can be removed.
    for (const JudgedEntry& file : files_) {
      const auto deletion = top_.delete_entry(file.name, file.stamp, ConfinedFolder::Match::kSameFile);
      if (deletion == ConfinedFolder::Deletion::kChanged)
        print_naming({file.name}, "53303: Kept %s: it is not the file that was listed\n", file.name.c_str());
      removed_files += deletion == ConfinedFolder::Deletion::kDeleted;
    }
    // remove_folders() hands back those that are still there: 5 listed and 2 handed back make 3
    // removed.
    const int64_t removed_folders = std::ssize(folders_) - std::ssize(remove_folders(top_, folders_));

    print_message("53336: Dir  to be removed %s -> killed %s\n", format_thousands(std::ssize(folders_)).c_str(),
                  format_thousands(removed_folders).c_str());
    print_message("53367: File to be removed %s -> killed %s\n", format_thousands(std::ssize(files_)).c_str(),
                  format_thousands(removed_files).c_str());
    // A file kept because it changed also leaves its count short, and so turns the result into a
    // warning.
    if (removed_files == std::ssize(files_) && removed_folders == std::ssize(folders_)) return true;
    print_message("53339: FAILED !! some highlander !!\n");
    return false;
  }

  const ConfinedFolder& top_;
  std::vector<JudgedEntry> folders_;
  std::vector<JudgedEntry> files_;
  int64_t bytes_ = 0;
  int kept_status_ = kStatusOk;
};

// What stays although the archive does not hold it: the folder itself, what could not be scanned, and the archive.
void add_untouchables(KeepList& keep, const Archiver& archiver, const std::string& top, const ScanFailures& failures) {
  // Both spellings are entered, because the target may be a single file, while a folder is listed
  // with its slash.
  keep.add_with_folders_above(top);
  keep.add_with_folders_above(add_trailing_slash(top));
  // The folders above an unreadable one stay too, as they still hold something that was not seen.
  for (const std::string& path : failures.failed_paths()) keep.add_with_folders_above(add_trailing_slash(path));
  const FileIdentities own_files = files_of_archive(archiver.archive);
  // Matters when the archive lies inside the folder being cleaned. It relies on the scan having
  // filled edt.
  for (const auto& [name, record] : archiver.edt) {
    if (!keep.contains(name) && own_files.contains(name)) keep.add_with_folders_above(name);
  }
}

}  // namespace

int Archiver::kill() {
  print_message("53239: KILL of:");
  if (files.empty() || archive.empty() || to_list.empty() || to_list[0].empty()) return kStatusMissingArgument;
  const Extraction extraction{strip_trailing_slashes(files[0]), strip_trailing_slashes(to_list[0])};
  // An incomplete index would make archived files look like strangers, so this has to succeed
  // before the disk is compared with it.
  if (!read_whole_index(*this)) {
    print_message("53246: The archive is missing, incomplete or damaged: nothing is deleted\n");
    return kStatusError;
  }

  const ConfinedFolder top(extraction.on_disk, ConfinedFolder::Mounts::kStay);
  // What the exclusions keep out of the scan does not get into edt, and so cannot be listed for
  // deletion.
  const FileSelection exclusions = selection();
  FolderScanner scanner(exclusions, edt, FolderScanner::Filter::kPruneOnly);
  scanner.scan_folder(extraction.on_disk);
  if (edt.empty()) {
    print_message("53258: Found nothing in filesystem\n");
    return kStatusWarning;
  }
  print_message("53254: Total files found: %s\n\n", format_thousands(std::ssize(edt)).c_str());

  KeepList keep;
  // Without this stop, a mistyped stored path would match nothing and put the whole folder on the
  // list.
  if (!keep.add_archived(index.dt, extraction)) {
    print_message("53284: The archive holds nothing under <<%s>>: nothing is deleted\n", files[0].c_str());
    return kStatusError;
  }
  // The keep list has to be complete here, since KillList consults it while it is being
  // constructed.
  add_untouchables(keep, *this, extraction.on_disk, scanner.failures());
  // Folders that could not be scanned show in the status even when each listed entry was deleted.
  return std::max(KillList(edt, keep, top).carry_out(), scanner.failures().status());
}
