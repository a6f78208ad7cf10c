#include "foundation/work_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "foundation/filesystem.h"
#include "foundation/paths.h"

namespace {

// Only a file or a link may give way: a device, a FIFO or a folder under that name is refused.
bool is_replaceable(const std::string& name) {
  struct stat status;
  if (lstat(name.c_str(), &status) != 0 || S_ISREG(status.st_mode) || S_ISLNK(status.st_mode)) return true;
  errno = EEXIST;
  return false;
}

std::string pending_path(const std::string& name) {
  if (!is_replaceable(name)) throw FileError("replace", name, errno);
  std::string path = make_unique_name(name + ".tmp");
  if (path.empty()) throw FileError("find a free name beside", name, EEXIST);
  return path;
}

}  // namespace

WorkFile::WorkFile(const std::string& wanted_path, mode_t mode) {
  const auto hold = hold_off_interrupt();
  do {
    path_ = make_unique_name(wanted_path);
    file_ = File::create_exclusive(path_, mode);
  } while (!file_ && errno == EEXIST);
  discards_ = static_cast<bool>(file_);
}

void WorkFile::keep() {
  const auto hold = hold_off_interrupt();
  discards_ = false;
}

void WorkFile::discard() {
  const auto hold = hold_off_interrupt();
  if (std::exchange(discards_, false)) unlink(path_.c_str());
}

PendingFile::PendingFile(std::string name) : name_(std::move(name)), path_(pending_path(name_)) {}

void PendingFile::publish(Replace replace) {
  PendingFile* const files[] = {this};
  publish_together(files, replace);
}

void PendingFile::discard() {
  const auto hold = hold_off_interrupt();
  if (!published_) unlink(path_.c_str());
}

void publish_together(std::span<PendingFile* const> files, Replace replace) {
  const auto hold = hold_off_interrupt();
  for (size_t done = 0; done < files.size(); ++done) {
    PendingFile& file = *files[done];
    if (is_replaceable(file.name_) && rename_file(file.path_, file.name_, replace)) {
      file.published_ = true;
      continue;
    }
    const int error = errno;
    for (size_t i = 0; i < done; ++i) unlink(files[i]->name_.c_str());
    throw FileError("create", file.name_, error);
  }
  for (PendingFile* file : files) sync_folder(containing_folder(file->name_));
}
