#include "filetools/mirror/shared_files.h"

namespace mirror {

bool SharedFiles::is_shared(const struct stat& copy) {
  if (copy.st_nlink > 1) return true;
  if (!originals_) originals_ = list_originals_();
  return originals_->contains(copy);
}

bool SharedFiles::is_shared(const std::string& copy_path) {
  struct stat copy;
  return lstat(copy_path.c_str(), &copy) == 0 && S_ISREG(copy.st_mode) && is_shared(copy);
}

}  // namespace mirror
