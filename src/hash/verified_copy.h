#pragma once

#include <cstdint>
#include <string>

#include "foundation/file.h"
#include "foundation/filesystem.h"

struct CopyOptions {
  bool destination_is_name = false;  // otherwise it is a folder, and the copy takes the source's file name
  bool append = false;               // resumes an interrupted copy: the bytes already there stay
  bool verify = false;               // reads the copy back and compares its XXH3 with the source's
  bool skip_space_check = false;
  bool overwrite = false;  // otherwise the copy gets a free name, such as "name_00001.ext"
  int64_t size_limit = 0;  // above 0: copies exactly that many leading bytes
  // When given, the folder of the copy as opened, which holds it: the copy is made, replaced or removed only through
  // it, never through a link, so that a folder swapped for one meanwhile leads it nowhere else.
  const ConfinedFolder* within = nullptr;
  // With append: the old output as the caller judged it, by device and inode. Another file at its name is not written.
  std::optional<FileStamp> resumed;
  // The destination, which the caller has just created, empty, as a file of its own; the copy writes only through it.
  const File* own_file = nullptr;
  // The command line that goes on with a copy that a stop cuts short under its own name, for the stop to name.
  std::string resumed_by;
};

// For a copy into a file of the caller's own, such as a PendingFile, whose name is the destination.
inline CopyOptions into_own_file(const File& file, bool verify, int64_t size_limit = 0) {
  return {.destination_is_name = true,
          .verify = verify,
          .skip_space_check = true,
          .overwrite = true,
          .size_limit = size_limit,
          .own_file = &file};
}

// Copies one file, creating the folder when it is missing. Returns the name of the copy once it is complete, closed
// and on the medium; else the empty text, after a message. Overwriting puts the copy in place only once it is complete;
// otherwise what a failed or stopped copy wrote stays, so that it can be resumed, and a stop names it. An existing
// output is left untouched when the source cannot be opened, or when it is that same file or no regular one. What is
// written grants its group and others no right that the source denies them.
[[nodiscard]] std::string copy_file_to_folder(const std::string& source, const std::string& destination,
                                              const CopyOptions& options = {});

struct ScannedCopy {
  std::string output;               // as copy_file_to_folder returns it
  bool is_replaced = false;         // nothing was copied: the source's name leads to another file than the scanned one
  bool changed_while_read = false;  // read once more, and changed again: the copy holds it as read
};
// The same for a source that a scan found, which is read only while it is that file, through its folder when given. One
// that changes while read is read once more.
[[nodiscard]] ScannedCopy copy_scanned_file(const std::string& source, const FileInfo& scanned,
                                            const ConfinedFolder* source_folder, const std::string& destination,
                                            const CopyOptions& options);
