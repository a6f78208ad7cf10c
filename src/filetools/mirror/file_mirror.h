#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "filetools/mirror/folder_pairing.h"
#include "filetools/mirror/mirror_progress.h"
#include "filetools/mirror/mirror_report.h"
#include "filetools/mirror/shared_files.h"
#include "foundation/filesystem.h"

namespace mirror {

// One file of the master and its place in a slave, whose folder exists.
struct FileJob {
  const std::string& source;
  const std::string& destination;
  FileInfo original;
  std::optional<FileInfo> copy;  // nothing unless a regular file is there
  const ConfinedFolder& into;    // the slave as opened, below which the destination must lie, through no link
};

// A file that could not be mirrored. The text is the result that the run's error line shows.
class MirrorFailure : public std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Brings single files up to date. A new copy takes the old one's place only when it is complete, so a failure leaves
// the old one, and a link in that place is replaced, not followed. An existing copy is changed in place, by -append or
// by a new date or mode, only when it is no other name's file and no master file.
class FileMirror {
 public:
  enum class Outcome {
    kEqual,
    kCopied,
    kChangedWhileRead,  // copied as read the second time, though it changed again
    kReplaced           // not copied: its name leads to another file than the scanned one
  };

  // Stops the run when there is no buffer of the -buffer size to be had.
  FileMirror(const Side& master, MirrorReport& report, MirrorProgress progress);

  // Throws MirrorFailure.
  Outcome robocopy_file(const FileJob& job);

 private:
  enum class Write { kAppendWherePossible, kAfresh };

  bool has_right_content(const FileJob& job);
  bool has_same_office_content(const FileJob& job);
  bool has_right_stamp(const FileJob& job) const;
  bool stamp_in_place(const FileJob& job);
  Outcome copy(const FileJob& job, Write write);
  ScannedFile open_source(const FileJob& job);
  File open_for_append(const FileJob& job);
  bool append(const FileJob& job, ScannedFile& source, File& destination);
  bool replace(const FileJob& job, ScannedFile& source);
  bool transfer(const FileJob& job, ScannedFile& source, File& destination, int64_t from);
  int64_t copy_bytes(File& source, File& destination);
  void stamp(const FileJob& job, const File& copy);

  const ConfinedFolder master_;  // the master as opened, through which its files are read
  SharedFiles shared_;
  MirrorReport& report_;
  Profile& profile_ = report_.profile;
  MirrorProgress progress_;
  const std::unique_ptr<char[]> buffer_;
  bool may_append_;
};

}  // namespace mirror
