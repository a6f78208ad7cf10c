/*
 * Opens files and folders by walking the path one component at a time, each relative to the
 * descriptor of the folder before it, and judges the links on the way by their owner.
 * open_own_file() finds the parent folder this way, checks the last name, opens it, and checks
 * again what it has opened. What breaks a rule is reported by throwing RefusedFile with a reason;
 * a failed system call yields an empty File and leaves the cause in errno. The why_not functions
 * return that reason, or nothing when there is no objection.
 */
#include "foundation/own_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string_view>

#include "foundation/paths.h"

namespace {

// O_PATH suffices, because these descriptors serve as starting points for further lookups, and it
// asks for no read permission on the folder.
constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
// As many as the system itself follows in one name.
constexpr int kMostLinks = 40;

// Root's links are followed as well as the user's own, since root could change the path anyway.
bool is_trusted_owner(uid_t owner) { return owner == 0 || owner == geteuid(); }

// Opens a descriptor of its own even for ".", so that the File returned can be closed without
// touching `at`.
File open_start(std::string_view path, int at) {
  if (path.starts_with('/')) return {::open("/", kFolderFlags), "/"};
  return {openat(at, ".", kFolderFlags), "."};
}

// Walks the folders of `path`, relative to `at` unless it begins with '/'. A link is followed by walking its target in
// turn, so that a link further on is judged too.
File enter_folders(std::string_view path, int at, const std::string& whole, int& links_left) {
  File folder = open_start(path, at);
  while (folder && !path.empty()) {
    const size_t end = std::min(path.find('/'), path.size());
    const std::string component(path.substr(0, end));
    // The last component has no slash after it; the bound keeps remove_prefix() within the text.
    path.remove_prefix(std::min(end + 1, path.size()));
    // Empty components come from a leading or doubled slash, as in "/var//log".
    if (component.empty() || component == ".") continue;
    File next(openat(folder.descriptor(), component.c_str(), kFolderFlags | O_NOFOLLOW), whole);
    struct stat status;
    // O_NOFOLLOW makes a link fail here, but a plain file fails with ENOTDIR as well, so fstatat()
    // tells them apart.
    if (!next && (errno == ENOTDIR || errno == ELOOP) &&
        fstatat(folder.descriptor(), component.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(status.st_mode)) {
      if (!is_trusted_owner(status.st_uid)) throw RefusedFile(whole, "a link of another user leads to it");
      // The count is shared by reference with the nested walks, so links within links and links in
      // a circle use up the same 40.
      if (--links_left < 0) {
        errno = ELOOP;
        return {};
      }
      std::string target(PATH_MAX, '\0');
      const ssize_t length = readlinkat(folder.descriptor(), component.c_str(), target.data(), target.size());
      if (length <= 0 || length == std::ssize(target)) {
        // readlinkat() does not say when it cuts a target short, so a completely filled buffer
        // counts as too long.
        errno = length < 0 ? errno : ENAMETOOLONG;
        return {};
      }
      target.resize(length);
      // A relative target is resolved from the folder that holds the link, not from the one where
      // the walk began.
      next = enter_folders(target, folder.descriptor(), whole, links_left);
    }
    folder = std::move(next);
  }
  return folder;
}

// After the checks: the flags that it was opened with, less those that only served the opening.
void settle(const File& file, int flags) {
  // Emptying the file waits until now so that one that is refused keeps its contents.
  if ((flags & O_TRUNC) != 0) file.truncate(0);
  const int status = fcntl(file.descriptor(), F_GETFL);
  if (status >= 0) (void)fcntl(file.descriptor(), F_SETFL, status & ~O_NONBLOCK);
}

}  // namespace

// The status must come from a call that does not follow links, or from an open descriptor;
// otherwise a link shows up as its target. With Names::kOne a second hard link is refused too, as
// the same contents could then be reached under another name.
std::optional<std::string> why_not_own(const struct stat& status, Names names) {
  if (S_ISLNK(status.st_mode)) return "it is a link";
  if (!S_ISREG(status.st_mode)) return "it is no regular file";
  if (status.st_uid != geteuid()) return "it belongs to another user";
  if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0) return "other users may write it";
  if (names == Names::kOne && status.st_nlink > 1) return "it has another name too";
  return std::nullopt;
}

// The sticky bit makes no difference: mode 1777 is refused just as 0777 is.
std::optional<std::string> why_not_own_folder(const struct stat& status) {
  if (!S_ISDIR(status.st_mode)) return "it is no folder";
  if (status.st_uid != geteuid()) return "it belongs to another user";
  if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0) return "other users may write in it";
  return std::nullopt;
}

// Milder than why_not_own(): a link passes, and neither the mode nor the number of names counts.
std::optional<std::string> why_not_replaceable(const struct stat& status) {
  if (!S_ISREG(status.st_mode) && !S_ISLNK(status.st_mode)) return "it is no regular file";
  if (status.st_uid != geteuid()) return "it belongs to another user";
  return std::nullopt;
}

File open_own_parent(const std::string& path, std::string& leaf) {
  // Trailing slashes are dropped first, so "a/b//" has the leaf "b" and the parent "a/".
  const std::string_view name = std::string_view(path).substr(0, path.find_last_not_of('/') + 1);
  const size_t slash = name.rfind('/');
  leaf = name.substr(slash == std::string_view::npos ? 0 : slash + 1);
  if (leaf.empty()) leaf = name.empty() ? "." : "/";
  int links_left = kMostLinks;
  // The slash stays on the parent, so that "/b" is looked up from the root and not from the
  // working directory.
  return enter_folders(slash == std::string_view::npos ? "" : name.substr(0, slash + 1), AT_FDCWD, path, links_left);
}

// A link as the last component is followed too, unlike in open_own_file(). The owner and mode of
// the folder reached are not judged here.
File open_own_folder(const std::string& path) {
  int links_left = kMostLinks;
  return enter_folders(path, AT_FDCWD, path.empty() ? "." : path, links_left);
}

void require_own_or_missing(const std::string& path) {
  struct stat status;
  if (lstat(path.c_str(), &status) != 0) return;
  if (const auto reason = why_not_own(status)) throw RefusedFile(path, *reason);
}

File open_own_file(const std::string& path, int flags, mode_t mode, Names names) {
  std::string leaf;
  const File folder = open_own_parent(path, leaf);
  if (!folder) return {};
  // The creating and truncating flags are held back for the steps that need them. O_NONBLOCK keeps
  // the opening from waiting if a FIFO takes the name after the check.
  const int opening = (flags & ~(O_CREAT | O_EXCL | O_TRUNC)) | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  // A name that is taken between the two tries, or freed, is tried again.
  for (int attempt = 0; attempt < 3; ++attempt) {
    if ((flags & O_CREAT) != 0) {
      // With O_EXCL the file is certain to be new, so it needs none of the checks below.
      File made(openat(folder.descriptor(), leaf.c_str(), opening | O_CREAT | O_EXCL, mode), path);
      if (made || errno != EEXIST) return made;
      if ((flags & O_EXCL) != 0) return made;
    }
    struct stat status;
    if (fstatat(folder.descriptor(), leaf.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT && (flags & O_CREAT) != 0) continue;
      return {};
    }
    // A FIFO or a device is never opened: that alone may block, or do something.
    if (const auto reason = why_not_own(status, names)) throw RefusedFile(path, *reason);
    File file(openat(folder.descriptor(), leaf.c_str(), opening), path);
    if (!file && errno == ENOENT && (flags & O_CREAT) != 0) continue;
    if (!file && (errno == ELOOP || errno == ENXIO)) throw RefusedFile(path, "it was replaced while it was opened");
    if (!file) return file;
    // Judges the open file itself, because the name may have come to mean another one since
    // fstatat().
    if (const auto reason = why_not_own(file.status(), names)) throw RefusedFile(path, *reason);
    settle(file, flags);
    return file;
  }
  errno = EAGAIN;
  return {};
}
