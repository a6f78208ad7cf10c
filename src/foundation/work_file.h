#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "foundation/file.h"
#include "foundation/filesystem.h"
#include "foundation/interrupt.h"

// A file of the run's own. It is created exclusively at the moment its name is chosen: the wanted name, or when that
// is taken, by a link too, the next free "name_00001.ext". It stays locked while it is open, unless asked not to, so
// that a later run can tell the leftover of a stopped one from a file that a live run is writing; such a leftover in
// the way is named.
// Only the file that was created is ever removed: by the destructor or Ctrl-C, unless it was kept, and only while its
// name still leads to it.
class OwnFile {
 public:
  // Closed, with the reason in errno, when no name could be had.
  OwnFile(const std::string& wanted_path, mode_t mode);
  // kNone where no later run needs to tell it from a leftover: a name that nobody can predict is never in the way.
  enum class Lock { kHeld, kNone };
  // The same in an open folder, which the folder part of the wanted path names. It is removed only from there.
  OwnFile(File folder, const std::string& wanted_path, mode_t mode, Lock lock = Lock::kHeld);
  // Gives an open file that has no name yet the wanted name, or the next free one, in the folder: by a link through its
  // descriptor. Closed, with the reason in errno, when it cannot.
  OwnFile(File folder, File unnamed, const std::string& wanted_path);
  ~OwnFile() { discard(); }
  OwnFile(const OwnFile&) = delete;
  OwnFile& operator=(const OwnFile&) = delete;

  File& file() { return file_; }
  const File& file() const { return file_; }
  const std::string& path() const { return path_; }
  // Whether `path` leads to this very file.
  bool is_at(const std::string& path) const;

  // Gives it another name, after which it is no longer removed: while it is open, as a link through its descriptor,
  // and otherwise by a rename that is taken back when another file moved. False, with the reason in errno, on failure.
  [[nodiscard]] bool move_to(const std::string& name, Replace replace);
  // The same, in its folder as reached through `within` at that moment: the name's folder part is the file's own. What
  // has that name is replaced only while it is still `replaced` (see ConfinedFolder::rename_entry).
  [[nodiscard]] bool move_within(const ConfinedFolder& within, const std::string& name,
                                 const std::optional<FileStamp>& replaced);
  void keep();

 private:
  // Takes the wanted name or the next free one for the file that `make` opens there; EEXIST tells it to try the next.
  void claim_name(const std::string& wanted_path, const std::function<File()>& make);
  void discard();
  [[nodiscard]] bool swap_back(const std::string& name) const;
  // Where its name is to be looked up, and that name.
  int folder() const { return folder_ ? folder_.descriptor() : AT_FDCWD; }
  std::string name_in_folder() const;
  bool is_in_place() const;

  File folder_;  // the open folder it was made in, if any
  std::string path_;
  File file_;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  bool discards_ = false;  // guarded by hold_off_interrupt()
  InterruptGuard guard_{InterruptStage::kTemporaryFiles, [this] { discard(); }};
};

// A file under a well-known name in a shared folder, such as a script in /tmp.
class WorkFile {
 public:
  WorkFile(const std::string& wanted_path, mode_t mode) : own_(wanted_path, mode) {}

  // Closed, with the reason in errno, when it could not be created.
  File& file() { return own_.file(); }
  const std::string& path() const { return own_.path(); }
  void keep() { own_.keep(); }

 private:
  OwnFile own_;
};

// Removes what an earlier run left at the path, such as a script that it kept: a regular file of this user's own that
// no live process holds locked. Anything else stays. True when the name is free afterwards.
bool remove_leftover(const std::string& path);

// A new file of mode 0600 under a name that nobody can predict.
class TemporaryFile {
 public:
  // In $TMPDIR or /tmp, unless a folder is given. Throws FileError.
  explicit TemporaryFile(const std::string& folder = "");
  // Beside the path, in its folder as reached through `within`, so that a folder swapped for a link does not lead it
  // out. Where the file system allows, it has no name at all until it is kept: a run that stops before leaves nothing.
  // Throws FileError.
  TemporaryFile(const ConfinedFolder& within, const std::string& beside);

  // The one to write it through, which may be closed before it is kept.
  File& file() { return own_ ? own_->file() : writer_; }
  // The file's own name; for one that has none yet, the name it was made beside.
  const std::string& path() const { return own_ ? own_->path() : writer_.path(); }
  // Closes the file and moves it to its final name, replacing what is there. Throws FileError.
  void keep_as(const std::string& destination);
  // The same for a file made beside the destination: through `within` as at that moment, never through a link. It
  // replaces only `replaced`, the file that was judged to be there, by device and inode; when none was, only what is
  // no regular file, such as a link. A file put there since stays (ESTALE, or EEXIST).
  void keep_as(const ConfinedFolder& within, const std::string& destination, const std::optional<FileStamp>& replaced);

 private:
  // Links the unnamed file at `leaf` in the folder, and true; when something is there, it gets a name of its own
  // beside it instead, to replace that by a rename, and false. Throws FileError.
  bool name_unnamed(File folder, const std::string& leaf, const std::string& destination);
  static std::optional<FileStamp> replaceable_entry(const ConfinedFolder& within, const std::string& path);

  std::optional<OwnFile> own_;
  File unnamed_;       // where there is no own_: open until it is named, as it is lost when its last descriptor closes
  File writer_;        // another descriptor of it
  FileStamp made_in_;  // the folder that it was made in, which alone may give it its name
};

struct Publication;

// A file that appears under its name only once it is whole, such as an archive derived from another. It is created
// beside that name as "name.tmp", or the next free "name_00001.tmp", and written there under its lock, through its
// descriptor only: a file that someone else puts at that name is never written, and never published.
class PendingFile {
 public:
  // Throws FileError when it cannot be created, or when `name` is a device, a FIFO or a folder, which it never
  // replaces. Finishes first what a stopped publication of `name` left (see publish_together).
  explicit PendingFile(std::string name);

  const std::string& name() const { return name_; }
  // Its pending name; the file exists, empty, from the start.
  const std::string& path() const { return own_.path(); }
  // The one way to write it. Open until it is published.
  File& file() { return own_.file(); }
  // A name that leads to this very file until it is published, whatever someone puts at its pending name (which it is
  // where the system names no descriptors): the one to read it back by.
  std::string reading_path() const;

  // Gives it its name and makes that durable. Throws FileError; the destructor then removes it.
  void publish(Replace replace);

 private:
  friend std::vector<std::string> publish_together(std::span<const Publication> files,
                                                   std::span<const std::string> set_aside);

  const std::string name_;
  OwnFile own_;
};

struct Publication {
  PendingFile* file;
  Replace replace;              // without, a file found under its name fails them all, as would a folder
  bool keeps_replaced = false;  // the file that it replaces stays under its ".bak" name, for good
};

// Publishes all of them, which lie in one folder, or none; `set_aside` names files that only go to a free "name.bak"
// for good, as part of the same change. A replaced file stays under a free "name.bak" until the last has its name,
// and is put back when one fails. Returns the ".bak" names that are kept, set_aside first, then in the order of
// `files` (empty where nothing was kept). Throws FileError. Ctrl-C waits for the end.
//
// Several moves cannot be one step, so before the first the run records them beside the first file's name, as
// "name.publishing": every pending name, final name, ".bak" name and the identity of each file. A run killed in
// between leaves the record, which finish_stopped_publication finds.
std::vector<std::string> publish_together(std::span<const Publication> files,
                                          std::span<const std::string> set_aside = {});

// Completes what a publication that a stopped run recorded for the files led by `name` has left half done: the
// moves, when every new file is still there, or else the older files back in their places. Touches only files that
// are as recorded, and says what it did. Leaves the record of a live run alone. Throws RefusedFile, and does nothing,
// unless the record and every file that it names are the running user's own, which no other user may write.
void finish_stopped_publication(const std::string& name);
