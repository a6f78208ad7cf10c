#pragma once

#include <string>

#include "foundation/filesystem.h"

enum class TwinDeletion {
  kDeleted,
  kDifferent,   // the bytes differ, or one cannot be read
  kSameFile,    // the same file, or one on another file system, where a view of it would look alike
  kChanged,     // one of them has changed since the compare, or has been moved
  kOtherMount,  // one of them lies on another mount than its folder, which does not make it the folder's
  kFailed       // errno holds the reason
};

// What the caller found equal: each file as it was when hashed.
struct HashedTwins {
  FileStamp duplicate;
  FileStamp kept;
};

// Deletes a file that holds the bytes of the kept one, only when the kept one is another file on the same file system
// and neither has changed between the compare and the deletion. Each is reached through its folder; a folder that
// stays on its own mount deletes nothing on another. Files that differ are kChanged when either has been written to
// since it was hashed, or while compared.
[[nodiscard]] TwinDeletion delete_twin(const ConfinedFolder& folder, const std::string& duplicate,
                                       const ConfinedFolder& kept_folder, const std::string& kept,
                                       const HashedTwins& hashed);
