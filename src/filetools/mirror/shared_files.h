#pragma once

#include <sys/stat.h>

#include <functional>
#include <optional>
#include <string>

#include "foundation/file.h"
#include "foundation/filesystem.h"

namespace mirror {

// Tells whether a change to a file of a copy, of its data, date or mode, would reach beyond it: through another name of
// that file, as a snapshot's copy may have, or into a file that a bind mount shows in the copy's place, one of the
// originals or any other. Such a file must be replaced by a fresh copy, never changed in place.
class SharedFiles {
 public:
  // Finds the originals: every file of their folders, as the selection may leave out one that a copy's name shows. It
  // is called once, and only when a file with one name, mounted nowhere, is asked about.
  using OriginalsLister = std::function<FileIdentities()>;

  explicit SharedFiles(OriginalsLister list_originals) : list_originals_(std::move(list_originals)) {}

  [[nodiscard]] bool is_shared(const File& copy);

 private:
  bool is_original(const struct stat& copy);

  OriginalsLister list_originals_;
  std::optional<FileIdentities> originals_;
};

}  // namespace mirror
