/*
 * Wraps a descriptor in an owning, move-only object and gives the system calls on it one manner of
 * failing. Opening hands back a File that tests false and leaves the reason in errno, while
 * reading, writing, seeking and syncing throw FileError. Reads and writes, positioned or not,
 * share one retry loop that hides interrupted and partial transfers. The private fail() takes its
 * reason from the current errno, so nothing may disturb errno between a failed call and fail().
 */
#include "foundation/file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "foundation/attributes.h"
#include "foundation/console.h"
#include "foundation/dates.h"
#include "foundation/paths.h"

namespace {

// Repeats transfer(bytes done) until `count` bytes are done or it moves none. Returns the bytes done, or -1.
template <typename Transfer>
ssize_t transfer_all(size_t count, Transfer transfer) {
  size_t done = 0;
  while (done < count) {
    const ssize_t moved = transfer(done);
    // A read gives zero at the end of the file, and what is done so far is returned: asked for 100
    // bytes of a 40-byte file, the loop moves 40, then 0, and returns 40.
    if (moved == 0) {
      errno = ENOSPC;  // only a write reports this
      break;
    }
    // An interrupted call is repeated from the same place. Another error gives -1 even when some
    // bytes have moved already.
    if (moved < 0 && errno != EINTR) return -1;
    if (moved > 0) done += moved;
  }
  return static_cast<ssize_t>(done);
}

constexpr const char* kDescriptorFolder = "/proc/self/fd";

// The 3 keeps the copy off the numbers of the standard streams, even when one of those is closed.
// A failed fcntl gives -1, and so a File that tests false.
File duplicate_descriptor(int descriptor, const char* name) { return {fcntl(descriptor, F_DUPFD_CLOEXEC, 3), name}; }

}  // namespace

FileError::FileError(std::string_view action, std::string_view path, int error_number)
    : std::runtime_error("cannot " + std::string(action) + " " + visible_name(path) + ": " +
                         std::generic_category().message(error_number)),
      path_(path),
      error_number_(error_number) {}

FileError::FileError(std::string_view action, std::string_view path, std::string_view reason, int error_number)
    : std::runtime_error("cannot " + std::string(action) + " " + visible_name(path) + ": " + std::string(reason)),
      path_(path),
      error_number_(error_number) {}

File File::open(const std::string& path, int flags, mode_t mode) {
  // The path is copied before the descriptor exists, so a failed allocation leaks no descriptor
  // and cannot disturb the errno of a failed open.
  File file(-1, path);
  file.descriptor_ = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  return file;
}

File File::open_read(const std::string& path) { return open(path, O_RDONLY); }

File File::create(const std::string& path, mode_t mode) { return open(path, O_WRONLY | O_CREAT | O_TRUNC, mode); }

File File::create_exclusive(const std::string& path, mode_t mode) {
  return open(path, O_RDWR | O_CREAT | O_EXCL, mode);
}

File File::create_exclusive(const File& folder, const std::string& name, const std::string& path, mode_t mode) {
  return {openat(folder.descriptor(), name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode), path};
}

File File::standard_input() { return duplicate_descriptor(STDIN_FILENO, "standard input"); }

File File::standard_output() {
  flush_console();
  return duplicate_descriptor(STDOUT_FILENO, "standard output");
}

File& File::operator=(File&& other) noexcept {
  // The old descriptor moves into a local, which closes it on return without reporting a failure
  // of that close.
  File previous(std::move(*this));
  descriptor_ = std::exchange(other.descriptor_, -1);
  path_ = std::move(other.path_);
  return *this;
}

File::~File() {
  if (descriptor_ < 0) return;
  // A File often goes out of scope while a caller still has to read the errno of an earlier
  // failure, which the close here could overwrite.
  const int pending_error = errno;
  ::close(descriptor_);
  errno = pending_error;
}

size_t File::read(void* bytes, size_t count) {
  const ssize_t result = transfer_all(
      count, [&](size_t done) { return ::read(descriptor_, static_cast<char*>(bytes) + done, count - done); });
  if (result < 0) fail("read");
  return result;
}

size_t File::read_at(void* bytes, size_t count, int64_t offset) const {
  const ssize_t result = transfer_all(count, [&](size_t done) {
    return pread(descriptor_, static_cast<char*>(bytes) + done, count - done, offset + done);
  });
  if (result < 0) fail("read");
  return result;
}

std::string File::read_to_end() {
  constexpr size_t kStep = 1 << 16;
  std::string content;
  // A step that comes back short marks the end. A file of exactly 65536 bytes takes two rounds:
  // the second reads 0 bytes and ends the loop.
  for (size_t got = kStep; got == kStep;) {
    const size_t start = content.size();
    content.resize(start + kStep);
    got = read(content.data() + start, kStep);
    content.resize(start + got);
  }
  return content;
}

void File::write(const void* bytes, size_t count) {
  const ssize_t result = transfer_all(
      count, [&](size_t done) { return ::write(descriptor_, static_cast<const char*>(bytes) + done, count - done); });
  // A short count is a failure too: transfer_all has then left ENOSPC in errno for fail() to
  // report.
  if (result != static_cast<ssize_t>(count)) fail("write");
}

void File::write_at(const void* bytes, size_t count, int64_t offset) const {
  const ssize_t result = transfer_all(count, [&](size_t done) {
    return pwrite(descriptor_, static_cast<const char*>(bytes) + done, count - done, offset + done);
  });
  if (result != static_cast<ssize_t>(count)) fail("write");
}

void File::seek(int64_t offset) {
  if (lseek(descriptor_, offset, SEEK_SET) < 0) fail("seek in");
}

void File::truncate(int64_t size) const {
  if (ftruncate(descriptor_, size) != 0) fail("set the size of");
}

struct stat File::status() const {
  struct stat result;
  if (fstat(descriptor_, &result) != 0) fail("examine");
  return result;
}

// The date comes last: a file that has its date is finished.
bool File::set_date_and_mode(int64_t date, int64_t attr) const {
  const auto permissions = permissions_of(attr);
  const bool has_mode = !permissions || fchmod(descriptor_, *permissions) == 0;
  // The first time is that of access, set to now; the second is the modification date. A refused
  // mode does not keep the date from being set, but the result is then false.
  const timespec times[] = {{.tv_nsec = UTIME_NOW}, {.tv_sec = decimal_date_to_unix(date)}};
  return (date <= 0 || futimens(descriptor_, times) == 0) && has_mode;
}

std::string File::reading_path() const { return has_descriptor_names() ? descriptor_name(descriptor_) : path_; }

bool has_descriptor_names() { return access(kDescriptorFolder, F_OK) == 0; }

std::string descriptor_name(int descriptor) {
  return std::string(kDescriptorFolder) + "/" + std::to_string(descriptor);
}

File File::duplicate() const {
  File copy = duplicate_descriptor(descriptor_, path_.c_str());
  if (!copy) fail("duplicate");
  return copy;
}

// LOCK_NB returns at once instead of waiting. Errors other than EWOULDBLOCK, as from a file system
// without locks, count as success.
bool File::try_lock() const { return flock(descriptor_, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK; }

void File::sync() const {
  if (fsync(descriptor_) != 0 && errno != EINVAL && errno != ENOTSUP) fail("sync");
}

void File::close() {
  // The number is given up before the result is known: Linux frees it even when close reports an
  // error, and a second close could hit a file opened since.
  if (descriptor_ >= 0 && ::close(std::exchange(descriptor_, -1)) != 0) fail("close");
}

void File::fail(std::string_view action) const { throw FileError(action, path_, errno); }

void sync_folder(const std::string& folder) {
  const File file = File::open(folder.empty() ? "." : folder, O_RDONLY | O_DIRECTORY);
  if (file) return file.sync();
  // A drop folder may be writable without being readable; then there is no way to sync it.
  if (errno != EACCES) throw FileError("open", folder, errno);
}
