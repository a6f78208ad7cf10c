#include "filetools/mirror/slave_folders.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

namespace mirror {

// A slave that did not exist when it was scanned has been made since: it must lie in no folder of the master.
SlaveFolders::SlaveFolders(const Side& master, const Side& slave, FileIdentities& known)
    : master_(master),
      slave_(slave),
      root_(slave.root),
      is_scanned_root_(slave.scan.folders_met.top ? root_.confirm(*slave.scan.folders_met.top)
                                                  : root_.confirm_outside(master.scan.folders_met.entered)),
      known_(slave.root) {
  root_.keep_within(known);
}

// Calls step(path without its slash) from the top down, for each folder that is not known yet.
template <typename Step>
bool SlaveFolders::descend(const std::string& folder, Step step) {
  const size_t shared = std::ranges::mismatch(folder, known_).in1 - folder.begin();
  for (size_t slash = folder.find('/', shared); slash != std::string::npos; slash = folder.find('/', slash + 1)) {
    if (!step(folder.substr(0, slash))) return false;
    known_.assign(folder, 0, slash + 1);
  }
  return true;
}

bool SlaveFolders::exists(const std::string& folder) { return descend(folder, is_real_folder); }

bool SlaveFolders::make(const std::string& folder) {
  return descend(folder, [this](const std::string& path) { return make_real_folder(path); });
}

// A folder that is there needs only a look; what is changed is changed through the root. A regular file in the way
// stays: the delete pass has had its reasons to spare it.
bool SlaveFolders::make_real_folder(const std::string& path) {
  if (is_real_folder(path)) return true;
  if (const auto now = root_.status(path)) {
    if (S_ISDIR(now->st_mode)) return true;
    if (S_ISREG(now->st_mode) || root_.delete_entry(path, FileStamp::of(*now), ConfinedFolder::Match::kSameFile) !=
                                     ConfinedFolder::Deletion::kDeleted) {
      return false;
    }
  } else if (errno != ENOENT) {
    return false;
  }
  struct stat model;
  if (stat(master_.translate(slave_, path).c_str(), &model) != 0 ||
      !root_.make_folder(path, (model.st_mode & ALLPERMS) | S_IRWXU)) {
    return false;
  }
  if (!is_new(path + '/')) made_ = path + '/';
  return true;
}

}  // namespace mirror
