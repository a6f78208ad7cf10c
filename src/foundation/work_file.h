#pragma once

#include <sys/stat.h>

#include <string>

#include "foundation/file.h"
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
