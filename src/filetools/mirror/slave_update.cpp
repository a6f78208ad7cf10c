#include "filetools/mirror/slave_update.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "foundation/attributes.h"
#include "foundation/console.h"
#include "foundation/paths.h"
#include "options/options.h"

namespace mirror {
namespace {

using Deletion = ConfinedFolder::Deletion;

// Whether a slave entry that is no folder may go as the surplus that the scan found, given what the scan recorded of
// it, if anything. A link or a FIFO holds no content, and the scan records none.
bool is_judged_surplus(const FileInfo* scanned, const struct stat& now) {
  return !S_ISREG(now.st_mode) || (scanned != nullptr && is_as_recorded(now, *scanned));
}

// Opens a folder to its owner, as the copy of a read-only folder is read-only too, and closes it to all whom the model
// keeps out: the files to come may have no other protection. Through the root as opened, like the deletions.
void prepare_folder(const ConfinedFolder& root, const ScannedEntry& entry, const FileInfo& model) {
  if (!g_kill || !is_folder_name(entry.name)) return;
  const mode_t mode = permissions_of(entry.info.attr).value_or(S_IRWXU);
  const mode_t denied = ACCESSPERMS & ~permissions_of(model.attr).value_or(mode);
  const mode_t wanted = (mode & ~denied) | S_IRWXU;
  if (wanted == mode) return;
  if (!root.holds(entry.name)) {
    (void)root.set_own_date(0, attribute_word(wanted));
    return;
  }
  const auto now = root.status(entry.name);
  if (now && S_ISDIR(now->st_mode))
    (void)root.set_file_date(entry.name, FileStamp::of(*now), 0, attribute_word(wanted));
}

}  // namespace

SlaveUpdate::SlaveUpdate(const Side& master, NumberedSlave& slave, FileMirror& files, MirrorReport& report)
    : master_(master),
      slave_(slave.side),
      files_(files),
      report_(report),
      pairs_(pair_entries(master, slave.side)),
      folders_(master, slave.side, slave.folders) {}

int SlaveUpdate::run() {
  if (!folders_.is_scanned_root()) {
    print_message("31295: Left %s alone: it is no longer the folder that was scanned, or lies in the master\n",
                  slave_.root.c_str());
    return kStatusError;
  }
  const std::vector<const ScannedEntry*> surplus = find_surplus();
  surplus_files_.reserve(surplus.size());
  for (const ScannedEntry* entry : surplus) {
    if (!is_folder_name(entry->name)) surplus_files_.emplace(entry->name, &entry->info);
  }
  for (const EntryPair& pair : pairs_) {
    if (!pair.master || !pair.slave || master_.scan.failures.covers(pair.master->name)) continue;
    prepare_folder(folders_.root(), *pair.slave, pair.master->info);
  }
  for (const ScannedEntry* entry : surplus) delete_entry(*entry);
  for (const EntryPair& pair : pairs_) {
    if (pair.master) copy_entry(pair);
  }
  return status_;
}

// A folder goes with all that it holds.
std::vector<const ScannedEntry*> SlaveUpdate::find_surplus() {
  std::vector<const ScannedEntry*> surplus;
  const std::string* surplus_folder = nullptr;
  for (const EntryPair& pair : pairs_) {
    if (pair.master) continue;
    const std::string& name = pair.slave->name;
    if (!surplus_folder || !name.starts_with(*surplus_folder)) {
      if (!is_gone_from_master(*pair.slave)) continue;
      if (is_folder_name(name)) surplus_folder = &name;
    }
    surplus.push_back(pair.slave);
  }
  return surplus;
}

// The master's table also lacks what was filtered out, could not be read, or has appeared since the scan.
bool SlaveUpdate::is_gone_from_master(const ScannedEntry& entry) {
  const Profile::Timer timer(report_.profile, Profile::kCheckSource);
  const std::string original = master_.translate(slave_, entry.name);
  if (master_.scan.failures.covers(original)) return false;
  struct stat status;
  if (lstat(strip_trailing_slashes(original).c_str(), &status) != 0) return errno == ENOENT || errno == ENOTDIR;
  return is_folder_name(original) ? !S_ISDIR(status.st_mode) : !S_ISREG(status.st_mode);
}

void SlaveUpdate::delete_entry(const ScannedEntry& entry) {
  print_debug2("59204: Delete %s\n", entry.name.c_str());
  const Profile::Timer timer(report_.profile, Profile::kDelete);
  if (is_kept(entry.name)) return;
  // What went with a folder above is not looked for again: whatever has its name now is nothing that was judged.
  const bool is_gone = !deleted_folder_.empty() && entry.name.starts_with(deleted_folder_);
  const Deletion deletion = g_kill && !is_gone ? remove_from_disk(entry) : Deletion::kDeleted;
  if (deletion == Deletion::kDeleted) {
    if (is_folder_name(entry.name) && !is_gone) deleted_folder_ = entry.name;
    return report_.deleted.count(entry.info.size);
  }
  if (deletion != Deletion::kKept) report_failed_deletion(entry.name);
}

// Through the slave's root as it was opened, so that a folder swapped for a link meanwhile leads nowhere. Inside a
// surplus folder, what the scan did not find there is no part of the slave that was judged: a folder that another mount
// shows, or that the scan did not enter, and a file that is not one of the surplus files as scanned. It stays.
Deletion SlaveUpdate::remove_from_disk(const ScannedEntry& entry) {
  const ConfinedFolder& root = folders_.root();
  const std::string& name = entry.name;
  const auto now = root.status(name);
  if (!now) return errno == ENOENT ? Deletion::kDeleted : Deletion::kFailed;
  if (is_folder_name(name) != S_ISDIR(now->st_mode)) return Deletion::kFailed;
  const FileStamp judged = FileStamp::of(*now);
  if (!is_folder_name(name)) {
    if (!is_judged_surplus(&entry.info, *now)) return Deletion::kChanged;
    return root.delete_entry(name, judged, ConfinedFolder::Match::kSameFile);
  }
  // Each file is judged once: what takes its name once it has gone is another file, even on the inode that it freed.
  const auto may_go = [this](const std::string& path, const struct stat& status) {
    const auto scanned = surplus_files_.extract(path);
    return is_judged_surplus(scanned ? scanned.mapped() : nullptr, status);
  };
  const auto keep = [this](const std::string& path, const struct stat& status) { keep_entry(path, status); };
  return root.delete_tree(name, judged, may_go, keep);
}

// A folder is named as one that the deletion could not enter; a file as one that it could not delete.
void SlaveUpdate::keep_entry(const std::string& path, const struct stat& status) {
  const bool is_folder = S_ISDIR(status.st_mode);
  if (is_folder) {
    print_message("31294: Kept %s: it lies on another mount than the slave, or its scan did not enter it\n",
                  path.c_str());
    worsen(kStatusWarning);
  } else {
    report_failed_deletion(path);
  }
  const std::string name = is_folder ? add_trailing_slash(path) : path;
  for (std::string folder = extract_path(strip_trailing_slashes(name)); folder.size() > slave_.root.size();
       folder = extract_path(strip_trailing_slashes(folder))) {
    if (!holding_kept_.insert(folder).second) break;
  }
  kept_.insert(name);
}

// What the deletion of a folder above has kept stays, with the folders that hold it and what it holds.
bool SlaveUpdate::is_kept(const std::string& name) const {
  if (kept_.empty()) return false;
  if (kept_.contains(name) || holding_kept_.contains(name)) return true;
  for (size_t end = name.find('/', slave_.root.size()); end != std::string::npos; end = name.find('/', end + 1)) {
    if (kept_.contains(name.substr(0, end + 1))) return true;
  }
  return false;
}

void SlaveUpdate::report_failed_deletion(const std::string& name) {
  print_naming({name}, "31293: ERROR DELETING  <%s>\n", name.c_str());
  worsen(kStatusError);
}

void SlaveUpdate::copy_entry(const EntryPair& pair) {
  const std::string& source = pair.master->name;
  if (!g_kill) {
    if (!is_folder_name(source)) count_file(*pair.master, FileMirror::Outcome::kCopied);
    return;
  }
  const std::string destination = slave_.translate(master_, source);
  print_debug3("\n");
  print_debug3("58230: From:   %s\n", source.c_str());
  print_debug3("58231: To:     %s\n", destination.c_str());
  try {
    if (!is_folder_name(source)) return count_file(*pair.master, update_file(pair, destination));
    if (!pair.slave) make_folder(destination, Profile::kMakeFolder);
  } catch (const MirrorFailure& failure) {
    print_naming({failure.what(), destination}, "31170: error robocoping data  <%s> to %s\n", failure.what(),
                 destination.c_str());
    worsen(kStatusError);
  }
}

void SlaveUpdate::make_folder(const std::string& folder, Profile::Step step) {
  const Profile::Timer timer(report_.profile, step);
  if (!folders_.make(folder)) throw MirrorFailure("30847:CANNOT OPEN outfile " + folder);
}

FileMirror::Outcome SlaveUpdate::update_file(const EntryPair& pair, const std::string& destination) {
  FileJob job{
      .source = pair.master->name, .destination = destination, .original = pair.master->info, .into = folders_.root()};
  if (pair.slave) {
    job.copy = pair.slave->info;
  } else {
    // The selection may have hidden the folder, or an old copy, from the scan; a folder made by this run holds none.
    const std::string folder = extract_path(destination);
    make_folder(folder, Profile::kMakeParent);
    if (!folders_.is_new(folder))
      job.copy = report_.profile.timed(Profile::kCheckDestination, [&] { return get_file_info(destination); });
  }
  return files_.robocopy_file(job);
}

void SlaveUpdate::count_file(const ScannedEntry& file, FileMirror::Outcome outcome) {
  switch (outcome) {
    case FileMirror::Outcome::kEqual:
      return report_.equal.count(file.info.size);
    case FileMirror::Outcome::kReplaced:
      print_replaced_file("31296", file.name);
      return worsen(kStatusWarning);
    case FileMirror::Outcome::kChangedWhileRead:
      print_changed_file("31297", file.name);
      worsen(kStatusWarning);
      break;
    case FileMirror::Outcome::kCopied:
      break;
  }
  report_.copied.count(file.info.size);
  if (!g_xls && is_office_file(file.name)) report_.office.count(file.info.size);
}

}  // namespace mirror
