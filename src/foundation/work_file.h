#pragma once

#include <sys/stat.h>

#include <span>
#include <string>

#include "foundation/file.h"
#include "foundation/filesystem.h"
#include "foundation/interrupt.h"

// A file under a well-known name in a shared folder, such as a script in /tmp. It is always a new file of our own:
// when the name is taken, by a link too, the next free "name_00001.ext" is used.
// It is removed by the destructor or by Ctrl-C, unless it is kept.
class WorkFile {
 public:
  WorkFile(const std::string& wanted_path, mode_t mode);
  ~WorkFile() { discard(); }

  // Closed, with the reason in errno, when it could not be created.
  File& file() { return file_; }
  const std::string& path() const { return path_; }
  void keep();

 private:
  void discard();

  std::string path_;
  File file_;
  bool discards_ = false;
  InterruptGuard guard_{InterruptStage::kTemporaryFiles, [this] { discard(); }};
};

// A file that appears under its name only once it is whole, such as an archive derived from another. It is written
// under a free name beside that one ("name.tmp", or the next free "name_00001.tmp"), which the writer creates
// exclusively and closes. Until it is published, the destructor and Ctrl-C remove whatever is there.
class PendingFile {
 public:
  // Throws FileError when no such name is free, or when `name` is a device, a FIFO or a folder, which it never
  // replaces.
  explicit PendingFile(std::string name);
  ~PendingFile() { discard(); }
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  const std::string& name() const { return name_; }
  // Where to write it.
  const std::string& path() const { return path_; }

  // Gives it its name and makes that durable. Throws FileError; the destructor then removes it.
  void publish(Replace replace);

 private:
  friend void publish_together(std::span<PendingFile* const> files, Replace replace);
  void discard();

  const std::string name_;
  const std::string path_;
  bool published_ = false;  // guarded by hold_off_interrupt()
  InterruptGuard guard_{InterruptStage::kTemporaryFiles, [this] { discard(); }};
};

// Publishes all of them, or takes back those already published when one fails. Ctrl-C waits for the end; only a kill
// in between can leave some of them.
void publish_together(std::span<PendingFile* const> files, Replace replace);
