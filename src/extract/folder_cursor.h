#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "archive/name_mapping.h"
#include "foundation/file.h"

namespace extract {

// The one way by which extraction touches the disk. It follows links in the part of a name that the user typed, where
// they are the running user's or root's (RefusedFile names another user's); never in the archive's part, which is all
// of a name that is restored in place, and never as the last component. It keeps
// the folders of the last name open, so names in sorted order cost one system call each. For one thread at a time.
// Failures leave their reason in errno.
class FolderCursor {
 public:
  // Like lstat. It remembers a missing folder, so ask before anything is created.
  std::optional<struct stat> status(const OutputName& name);
  // With O_CREAT, missing folders are made.
  File open(const OutputName& name, int flags, mode_t mode = 0666);
  // A file, a link or an empty folder.
  [[nodiscard]] bool remove(const OutputName& name);
  // Creates the folder and those above it where they are missing, then sets its date and mode.
  [[nodiscard]] bool make_folder(const OutputName& name, int64_t date = 0, int64_t attr = 0);

 private:
  enum class Missing { kFail, kCreate };
  struct Level {
    size_t length;  // of its path, which begins `path_`
    File folder;
  };

  // The descriptor of the folder that holds the name's last component, which `leaf` receives; -1 on failure.
  int enter_parent(const OutputName& name, Missing missing, std::string& leaf);
  bool enter_anchor(std::string_view anchor, Missing missing);
  bool descend(std::string_view component, Missing missing);
  void remember_missing_level(const OutputName& name);

  std::string path_;           // of the innermost open folder
  std::vector<Level> levels_;  // the first is the anchor: the folder that was reached by following links
  std::string missing_folder_;
};

}  // namespace extract
