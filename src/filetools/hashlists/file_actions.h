#pragma once

// What `sum` can do to files once their digests are known. Neither action can destroy the only copy of any content.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "filetools/file_tally.h"
#include "filetools/hashlists/hashed_files.h"
#include "foundation/filesystem.h"

namespace hashlists {

// -kill -force.
class DuplicateRemover {
 public:
  // Deletes nothing but below these folders, or the folders of these files, as they are now, and on their own mounts.
  explicit DuplicateRemover(const std::vector<std::string>& arguments)
      : folders_(arguments, ConfinedFolder::Mounts::kStay) {}

  // Equal digests prove nothing (QUICK reads a few samples only), so this compares the two files first. It deletes
  // only another file than the kept one on the same file system, and only if neither has changed since the compare.
  // They must be different entries.
  void remove_if_equal(const HashedFile& duplicate, const HashedFile& kept);

  void print_report() const;
  int status() const { return failed_ ? kStatusError : changed_ ? kStatusWarning : kStatusOk; }

 private:
  const ConfinedFolders folders_;
  FileTally deleted_;
  bool changed_ = false;  // or kept on another mount
  bool failed_ = false;
};

// -rename.
class DigestRenamer {
 public:
  // Renames nothing but below these folders, or the folders of these files, as they are now, and on their own mounts.
  explicit DigestRenamer(const std::vector<std::string>& arguments)
      : folders_(arguments, ConfinedFolder::Mounts::kStay) {}

  // Names the file after its digest, unless that name is taken or the file has changed since it was hashed.
  void rename(const HashedFile& file);

  void print_report() const;
  int status() const { return renamed_ < std::ssize(attempts_) ? kStatusError : changed_ ? kStatusWarning : kStatusOk; }

 private:
  const ConfinedFolders folders_;
  std::vector<std::pair<std::string, std::string>> attempts_;  // old name, new name
  int64_t renamed_ = 0;
  int64_t not_renamed_ = 0;
  bool changed_ = false;  // since it was hashed
};

}  // namespace hashlists
