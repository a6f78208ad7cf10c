#include "filetools/mirror/shared_files.h"

#include <fcntl.h>

namespace mirror {
namespace {

// Kernels before 5.8 do not say; the identities of the originals must do there.
bool is_mount_root(int folder, const char* name, int flags) {
  struct statx status;
  return statx(folder, name, flags, 0, &status) == 0 &&
         (status.stx_attributes & status.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0;
}

}  // namespace

bool SharedFiles::is_shared(const File& copy) {
  const struct stat status = copy.status();
  return status.st_nlink > 1 || is_mount_root(copy.descriptor(), "", AT_EMPTY_PATH) || is_original(status);
}

bool SharedFiles::is_shared(const std::string& copy_path) {
  struct stat status;
  if (lstat(copy_path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
  return status.st_nlink > 1 || is_mount_root(AT_FDCWD, copy_path.c_str(), AT_SYMLINK_NOFOLLOW) || is_original(status);
}

bool SharedFiles::is_original(const struct stat& copy) {
  if (!originals_) originals_ = list_originals_();
  return originals_->contains(copy);
}

}  // namespace mirror
