#include "extract/folder_cursor.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "foundation/filesystem.h"
#include "foundation/own_files.h"
#include "foundation/paths.h"

namespace extract {

namespace {

// However deep a tree is, a thread holds no more descriptors than this.
constexpr size_t kMaxOpenLevels = 12;
constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;

// The length of the folder part, with its '/'.
size_t folder_length(std::string_view path) { return path.rfind('/') + 1; }

// Whether the user's own words name this folder.
bool is_the_target(const OutputName& name) { return name.path.size() == name.target_length; }

// The part of the path that is followed as it stands. A name restored in place is walked from "/", or from the current
// folder, like one that comes from the archive: a folder of it may have been swapped for a link since it was stored.
size_t anchor_length(const OutputName& name) {
  if (name.target_length != OutputName::kInPlace) return name.target_length;
  return name.path.starts_with('/') ? 1 : 0;
}

}  // namespace

std::optional<struct stat> FolderCursor::status(const OutputName& name) {
  errno = ENOENT;
  if (!missing_folder_.empty() && name.path.starts_with(missing_folder_)) return std::nullopt;
  std::string leaf;
  const int parent = enter_parent(name, Missing::kFail, leaf);
  struct stat result;
  if (parent >= 0 && fstatat(parent, leaf.c_str(), &result, AT_SYMLINK_NOFOLLOW) == 0) return result;
  if (errno != ENOENT) return std::nullopt;
  if (parent < 0) {
    remember_missing_level(name);
  } else if (is_folder_name(name.path)) {
    missing_folder_ = name.path;
  }
  return std::nullopt;
}

File FolderCursor::open(const OutputName& name, int flags, mode_t mode) {
  errno = EISDIR;
  if (is_folder_name(name.path) && (flags & O_DIRECTORY) == 0) return {};
  std::string leaf;
  const int parent = enter_parent(name, (flags & O_CREAT) != 0 ? Missing::kCreate : Missing::kFail, leaf);
  if (parent < 0) return {};
  return {openat(parent, leaf.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode), name.path};
}

bool FolderCursor::remove(const OutputName& name) {
  std::string leaf;
  const int parent = enter_parent(name, Missing::kFail, leaf);
  if (parent < 0) return false;
  return unlinkat(parent, leaf.c_str(), 0) == 0 ||
         (errno == EISDIR && unlinkat(parent, leaf.c_str(), AT_REMOVEDIR) == 0);
}

bool FolderCursor::make_folder(const OutputName& name, int64_t date, int64_t attr) {
  std::string leaf;
  const int parent = enter_parent(name, Missing::kCreate, leaf);
  if (parent < 0) return false;
  const auto open_leaf = [&] {
    return File(openat(parent, leaf.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC), {});
  };
  File folder = open_leaf();
  if (!folder && errno == ENOENT && mkdirat(parent, leaf.c_str(), 0777) == 0) folder = open_leaf();
  if (folder) {
    // The folder that the names go under, such as the -to folder or "/", keeps its own mode.
    folder.set_date_and_mode(date, leaf == "." ? 0 : attr);
    return true;
  }
  // A folder that is there but unreadable keeps its date and mode.
  struct stat existing;
  const int reason = errno;
  if (fstatat(parent, leaf.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(existing.st_mode)) return true;
  errno = reason;
  return false;
}

int FolderCursor::enter_parent(const OutputName& name, Missing missing, std::string& leaf) {
  std::string_view path = name.path;
  const size_t last = path.find_last_not_of('/');
  if (is_folder_name(path) && (is_the_target(name) || last == std::string_view::npos)) {
    leaf = ".";
    return enter_anchor(path, missing) ? levels_.back().folder.descriptor() : -1;
  }
  path = path.substr(0, last + 1);
  const std::string_view folder = path.substr(0, folder_length(path));
  leaf = path.substr(folder.size());

  const std::string_view anchor = folder.substr(0, anchor_length(name));
  const bool has_anchor = !levels_.empty() && std::string_view(path_).substr(0, levels_.front().length) == anchor;
  if (!has_anchor && !enter_anchor(anchor, missing)) return -1;
  const auto shared = static_cast<size_t>(std::ranges::mismatch(path_, folder).in1 - path_.begin());
  while (levels_.back().length > shared) levels_.pop_back();
  path_.resize(levels_.back().length);
  while (path_.size() < folder.size()) {
    const std::string_view rest = folder.substr(path_.size());
    if (!descend(rest.substr(0, rest.find('/')), missing)) return -1;
  }
  return levels_.back().folder.descriptor();
}

// After a walk that found a folder of the name missing: the anchor, or the level below the last one entered.
void FolderCursor::remember_missing_level(const OutputName& name) {
  const size_t end = levels_.empty() ? path_.size() : name.path.find('/', path_.size()) + 1;
  if (end > 0 && end <= name.path.size() && name.path[end - 1] == '/') missing_folder_ = name.path.substr(0, end);
}

bool FolderCursor::enter_anchor(std::string_view anchor, Missing missing) {
  levels_.clear();
  path_ = anchor;
  // A link of another user on the way would lead the restore into a folder of their choosing: it is refused.
  File folder = open_own_folder(path_);
  if (!folder && errno == ENOENT && missing == Missing::kCreate && make_dirs(path_)) folder = open_own_folder(path_);
  if (!folder) return false;
  levels_.push_back({path_.size(), std::move(folder)});
  return true;
}

bool FolderCursor::descend(std::string_view component, Missing missing) {
  const int parent = levels_.back().folder.descriptor();
  const std::string name(component.empty() ? "." : component);
  File folder(openat(parent, name.c_str(), kFolderFlags | O_NOFOLLOW), {});
  // Another thread may make it first.
  if (!folder && errno == ENOENT && missing == Missing::kCreate &&
      (mkdirat(parent, name.c_str(), 0777) == 0 || errno == EEXIST)) {
    folder = File(openat(parent, name.c_str(), kFolderFlags | O_NOFOLLOW), {});
  }
  if (!folder) return false;
  path_.append(component).push_back('/');
  if (levels_.size() == kMaxOpenLevels) levels_.pop_back();
  levels_.push_back({path_.size(), std::move(folder)});
  return true;
}

}  // namespace extract
