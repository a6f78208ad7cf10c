/*
 * Compares two files byte by byte and deletes the first only if the second still stands as it was
 * compared. The stamps that the compare returns tie the steps together: the kept file is checked
 * against its stamp, and the deletion receives that of the duplicate.
 */
#include "filetools/twin_deletion.h"

#include <cerrno>
#include <optional>

TwinDeletion delete_twin(const ConfinedFolder& folder, const std::string& duplicate, const ConfinedFolder& kept_folder,
                         const std::string& kept, const HashedTwins& hashed) {
  // Looks only for the mount here; any other failure shows up in the compare.
  if (!folder.status(duplicate) && errno == EXDEV) return TwinDeletion::kOtherMount;
  const std::optional<ContentComparison> same = compare_content(duplicate, kept);
  if (!same) return TwinDeletion::kDifferent;
  if (same->changed_meanwhile) return TwinDeletion::kChanged;
  if (!same->is_same) {
    const bool are_as_hashed =
        same->first.is_unwritten_since(hashed.duplicate) && same->second.is_unwritten_since(hashed.kept);
    return are_as_hashed ? TwinDeletion::kDifferent : TwinDeletion::kChanged;
  }
  if (same->first.device != same->second.device || same->first.inode == same->second.inode)
    return TwinDeletion::kSameFile;
  const auto kept_now = kept_folder.status(kept);
  if (!kept_now && errno == EXDEV) return TwinDeletion::kOtherMount;
  // Looks at the kept file again right before the deletion, which would otherwise remove the only
  // copy if that file had gone meanwhile.
  if (!kept_now || FileStamp::of(*kept_now) != same->second) return TwinDeletion::kChanged;
  switch (folder.delete_entry(duplicate, same->first, ConfinedFolder::Match::kUnchanged)) {
    case ConfinedFolder::Deletion::kDeleted:
      return TwinDeletion::kDeleted;
    case ConfinedFolder::Deletion::kChanged:
      return TwinDeletion::kChanged;
    case ConfinedFolder::Deletion::kFailed:
    case ConfinedFolder::Deletion::kKept:  // of trees only
      break;
  }
  return TwinDeletion::kFailed;
}
