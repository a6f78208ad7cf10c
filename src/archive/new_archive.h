#pragma once

#include <optional>
#include <string>

#include "archive/output_archive.h"
#include "foundation/work_file.h"

// A whole new archive that gets its name only once it is complete: it is written into a PendingFile, so that a failure
// or Ctrl-C leaves neither a part of it nor any change to an older file of that name.
class NewArchive {
 public:
  // Throws the engine error `if_exists` when the name is taken and there is no -force.
  NewArchive(std::string name, const char* if_exists, const std::optional<PasswordKey>& key, const engine::Salt& salt);

  OutputArchive& out() { return out_; }
  const std::string& name() const { return file_.name(); }
  // Where it can be read back until it is published.
  std::string reading_path() const { return file_.reading_path(); }

  // After the stream has been closed or committed, and only once it reads back whole under its key, with every block
  // decoded: what a run wrote may have been changed under it. False, after a message, when it does not. Under -force
  // it takes the place of an older file; without, a file that appeared meanwhile under its name is refused as it would
  // have been at the start.
  [[nodiscard]] bool publish(size_t threads);

 private:
  bool reads_back_whole(size_t threads) const;

  const char* if_exists_;
  const std::optional<PasswordKey> key_;
  PendingFile file_;
  OutputArchive out_;
};
