#pragma once

// From the index to the list of what will appear on disk, and the way is cleared for it.

#include <cstdint>
#include <string>
#include <vector>

#include "archive/index.h"
#include "archive/name_mapping.h"
#include "archive/parts.h"
#include "extract/plan.h"

namespace extract {

// Both in the order of their stored names.
struct Outputs {
  std::vector<Item> files;
  std::vector<Item> folders;
  int collisions = 0;  // files left out, each with a message, because an earlier one has their name
};

struct Naming {
  NameMapping mapping;
  Unpaired unpaired = Unpaired::kInPlace;
  bool rewrites = false;  // through a NameRewriter
  int32_t filelength = 0;
  uint32_t all = 0;
  bool with_deleted = false;
};
Outputs list_outputs(const ArchiveIndex& index, const Naming& naming);

struct Skipped {
  int64_t count = 0;
  // Without `force`: those of the files whose size or date is not the stored one, such as a file that a run which was
  // killed left unfinished.
  std::vector<std::string> unlike_stored;
};
// Removes and counts the files that are on disk already. Without `force` that is all whose name is taken; with it,
// those that hold the right bytes, which get their date and mode back. Folders stay: make_folders gives the existing
// ones their dates and modes too, so that a run that was stopped before it came to them leaves nothing wrong.
Skipped skip_existing(Outputs& outputs, const ArchiveIndex& index, bool force, size_t threads);

// The old files that stand where planned ones will be. Looking changes nothing.
class OldFiles {
 public:
  // A part of the archive itself is never erased, nor is anything for an index file, which cannot replace it.
  OldFiles(Plan& plan, const std::vector<FileEntry>& archive_parts);

  int64_t count() const { return std::ssize(files_); }
  // The space that erasing them frees.
  int64_t bytes() const { return bytes_; }
  // Returns how many are gone.
  int64_t erase();

 private:
  enum class Kind { kRegular, kOther, kUntouchable };
  struct OldFile {
    PlannedFile* successor;
    Kind kind;
  };

  std::vector<OldFile> files_;
  int64_t bytes_ = 0;
};

// Lets the owner write into those of the folders that exist, read-only, until make_folders sets their modes again.
// `all` is that of the Naming that listed them.
void unlock_folders(const std::vector<Item>& folders, uint32_t all);

// Creates the folders and gives them their dates and modes, the inner ones first. Call it after their files are
// written. Returns how many failed. The folder that the names go under, which a stored "/" stands for, keeps its mode.
int make_folders(const std::vector<Item>& folders, uint32_t all);

}  // namespace extract
