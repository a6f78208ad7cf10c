#include "filetools/mirror/slave_folders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "foundation/filesystem.h"

namespace mirror {
namespace {

// A regular file in the way stays: the delete pass has had its reasons to spare it.
bool make_real_folder(const std::string& path, const std::string& original) {
  if (struct stat status; lstat(path.c_str(), &status) == 0) {
    if (S_ISDIR(status.st_mode)) return true;
    if (!S_ISREG(status.st_mode) && unlink(path.c_str()) != 0) return false;
  }
  struct stat model;
  return stat(original.c_str(), &model) == 0 && mkdir(path.c_str(), (model.st_mode & ALLPERMS) | S_IRWXU) == 0;
}

}  // namespace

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
  return descend(folder,
                 [this](const std::string& path) { return make_real_folder(path, master_.translate(slave_, path)); });
}

}  // namespace mirror
