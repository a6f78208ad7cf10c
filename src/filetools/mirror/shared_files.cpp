#include "filetools/mirror/shared_files.h"

#include <fcntl.h>

namespace mirror {
namespace {

// Kernels before 5.8 do not say; the identities of the originals must do there.
bool is_mount_root(const File& file) {
  struct statx status;
  return statx(file.descriptor(), "", AT_EMPTY_PATH, 0, &status) == 0 &&
         (status.stx_attributes & status.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0;
}

}  // namespace

bool SharedFiles::is_shared(const File& copy) {
  const struct stat status = copy.status();
  return status.st_nlink > 1 || is_mount_root(copy) || is_original(status);
}

bool SharedFiles::is_original(const struct stat& copy) {
  if (!originals_) originals_ = list_originals_();
  return originals_->contains(copy);
}

}  // namespace mirror
