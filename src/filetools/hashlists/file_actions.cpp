/*
 * Acts on files whose digests are known: it deletes a duplicate that is proven equal to a kept
 * file, or renames a file to its digest. Both classes look up the folder that holds a file among
 * those opened for the arguments, and act only through it. Both hold the stamp taken at hashing
 * against the file as it is now. Their counts and flags grow with each call, so reports and
 * statuses are read after the last file.
 */
#include "filetools/hashlists/file_actions.h"

#include "filetools/twin_deletion.h"
#include "foundation/console.h"
#include "foundation/filesystem.h"
#include "foundation/numbers.h"
#include "foundation/paths.h"

namespace hashlists {
void DuplicateRemover::remove_if_equal(const HashedFile& duplicate, const HashedFile& kept) {
  if (!path_exists(duplicate.name)) return;  // removed already, under another spelling
  const ConfinedFolder *folder = folders_.find(duplicate.name), *kept_folder = folders_.find(kept.name);
  if (!folder || !kept_folder) return;
  switch (delete_twin(*folder, duplicate.name, *kept_folder, kept.name, {duplicate.stamp, kept.stamp})) {
    case TwinDeletion::kDeleted:
      return deleted_.count(duplicate.size);
    case TwinDeletion::kDifferent:
      print_message("66080: Not deleted, same hash but not the same bytes <<%s>>\n", duplicate.name.c_str());
      return;
    // Unlike the cases below, this one and the differing bytes leave the status as it was.
    case TwinDeletion::kSameFile:
      print_message("66084: Not deleted, the same file as <<%s>>, or on another file system <<%s>>\n",
                    kept.name.c_str(), duplicate.name.c_str());
      return;
    case TwinDeletion::kOtherMount:
      print_message("66086: Not deleted, it or <<%s>> lies on another mount than its folder <<%s>>\n",
                    kept.name.c_str(), duplicate.name.c_str());
      changed_ = true;
      return;
    case TwinDeletion::kChanged:
      print_message("66085: Not deleted, it or <<%s>> changed since the compare <<%s>>\n", kept.name.c_str(),
                    duplicate.name.c_str());
      changed_ = true;
      return;
    case TwinDeletion::kFailed:
      print_os_error("cannot delete", duplicate.name);
      failed_ = true;
  }
}

void DuplicateRemover::print_report() const {
  if (deleted_.files == 0) return;
  print_message("66079: Duplicated deleted files %s for %s bytes\n", format_thousands(deleted_.files).c_str(),
                format_thousands(deleted_.bytes).c_str());
}

void DigestRenamer::rename(const HashedFile& file) {
  // Without a digest the target would be the path of the folder itself.
  if (file.hash.empty()) return;
  const std::string target = extract_path(file.name) + file.hash;
  // Of two equal files in one folder, the first takes the name and the second ends here, counted
  // but with no effect on the status.
  if (path_exists(target)) {
    ++not_renamed_;
    return;
  }
  const ConfinedFolder* folder = folders_.find(file.name);
  const auto now = folder ? folder->status(file.name) : std::nullopt;
  // Written to, or put at its name, since it was hashed: the digest is not its own.
  if (now && !FileStamp::of(*now).is_unwritten_since(file.stamp)) {
    print_message("66087: Not renamed, it changed since it was hashed <<%s>>\n", file.name.c_str());
    ++not_renamed_;
    changed_ = true;
    return;
  }
  // Noted before the rename is tried: status() reports an error when fewer files were renamed than
  // attempted. A file without a folder or status, or one that is not regular, also gets here and
  // counts as a failure.
  attempts_.emplace_back(file.name, target);
  if (now && S_ISREG(now->st_mode) && folder->rename_entry(file.name, file.stamp, file.hash)) {
    ++renamed_;
    return;
  }
  print_os_error("cannot rename", file.name);
}

void DigestRenamer::print_report() const {
  for (const auto& [old_name, new_name] : attempts_) print_raw(new_name + " => " + old_name + '\n');
  print_message("66072: Renamed     files  %s\n", format_thousands(renamed_).c_str());
  print_message("66073: NOT renamed files  %s\n", format_thousands(not_renamed_).c_str());
}

}  // namespace hashlists
