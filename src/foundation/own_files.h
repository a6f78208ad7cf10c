#pragma once

// The files that a run keeps or was told to write outside its archives: logs, lists, scripts, records, pid files. On a
// machine with several users another one may have put something at such a name first: a link to a file of the running
// user's, a file that they can still change afterwards, a FIFO. None of that is ever used.

#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <string>

#include "foundation/file.h"

// Why a file that exists may not be taken for one of the run's own; nothing when it may. It must be a regular file of
// the running user, with no other name unless allowed, that no other user may write.
enum class Names { kOne, kAny };
std::optional<std::string> why_not_own(const struct stat& status, Names names = Names::kOne);

// The same for a file that is only replaced or moved, never written or obeyed: it must be the running user's, and may
// be a link too, which is replaced itself.
std::optional<std::string> why_not_replaceable(const struct stat& status);

// The same for a folder that the run writes in or removes files from.
std::optional<std::string> why_not_own_folder(const struct stat& status);

// A file that is refused as not the run's own. It reads "cannot use PATH: it belongs to another user".
class RefusedFile : public FileError {
 public:
  RefusedFile(const std::string& path, const std::string& reason) : FileError("use", path, reason, EPERM) {}
};

// Opens one of the run's own files. The folders of its name are entered one by one, relative to the folder before, and
// a link among them is followed only when it belongs to the running user or to root; the name itself is never a link.
// A file that is there already must pass why_not_own, or RefusedFile is thrown, naming it. O_CREAT makes a missing file
// with `mode` (narrowed by the umask); one that exists keeps its mode, and only after the checks does O_TRUNC empty it.
// Other failures give a closed File, with the reason in errno.
File open_own_file(const std::string& path, int flags, mode_t mode = 0600, Names names = Names::kOne);

// For a file of the run's own that is opened by its name more than once, such as an index: throws RefusedFile unless
// nothing is there or it passes why_not_own. The folder that holds it must be one where no other user may put another
// file in its place, as a sticky one is.
void require_own_or_missing(const std::string& path);

// The folder at `path` itself, its components entered as open_own_file enters the folders of a name, the last one too.
// Closed, with the reason in errno, when it cannot be; throws RefusedFile for a link of another user.
File open_own_folder(const std::string& path);

// The folder that holds the path's last component, which `leaf` receives, entered as open_own_file does. Closed, with
// the reason in errno, when it cannot be; throws FileError for a link of another user.
File open_own_parent(const std::string& path, std::string& leaf);
