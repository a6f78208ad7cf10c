#include "foundation/work_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string_view>
#include <utility>

#include "foundation/console.h"
#include "foundation/filesystem.h"
#include "foundation/paths.h"

namespace {

// Names a regular file that no live process holds locked: what a stopped run leaves, or a stranger's file.
void report_unheld_file(const std::string& path) {
  struct stat status;
  if (lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return;  // opening a device may move it
  const File file = File::open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
  if (!file || !S_ISREG(file.status().st_mode) || !file.try_lock()) return;
  print_message(
      "54768: <<%s>> is in the way, and no running command writes it: if a stopped run left it, it may be "
      "removed\n",
      path.c_str());
}

// Drawn from the kernel a batch at a time: a call for each name costs as much as the copy of a small file.
unsigned char random_byte() {
  thread_local std::array<unsigned char, 256> batch;
  thread_local size_t used = batch.size();
  if (used == batch.size()) {
    if (getrandom(batch.data(), batch.size(), 0) != static_cast<ssize_t>(batch.size())) {
      std::random_device source;
      std::ranges::generate(batch, [&source] { return static_cast<unsigned char>(source()); });
    }
    used = 0;
  }
  return batch[used++];
}

// Each letter from a byte below the largest multiple of the alphabet's size, so that all letters are equally likely.
std::string random_name(const std::string& folder) {
  static constexpr std::string_view kLetters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  constexpr size_t kLength = 10;
  constexpr unsigned kUsable = 256 - 256 % kLetters.size();
  constexpr std::string_view kPrefix = "kelvarium-";
  std::string name(kPrefix);
  while (name.size() < kPrefix.size() + kLength) {
    if (const unsigned char byte = random_byte(); byte < kUsable) name += kLetters[byte % kLetters.size()];
  }
  return join_path(folder, name);
}

// Throws FileError when there is no such folder.
File open_folder_of(const ConfinedFolder& within, const std::string& path) {
  std::string leaf;
  File folder = within.open_parent(path, leaf);
  if (!folder) throw FileError("create a file in", extract_path(path), errno);
  return folder;
}

std::string default_temporary_folder() {
  const char* folder = std::getenv("TMPDIR");
  return folder != nullptr && *folder != '\0' ? folder : "/tmp";
}

// Only a file or a link may give way: a device, a FIFO or a folder under that name is refused.
bool is_replaceable(const std::string& name) {
  struct stat status;
  if (lstat(name.c_str(), &status) != 0 || S_ISREG(status.st_mode) || S_ISLNK(status.st_mode)) return true;
  errno = EEXIST;
  return false;
}

std::string checked_name(std::string name) {
  if (!is_replaceable(name)) throw FileError("replace", name, errno);
  return name;
}

bool rename_as_asked(const std::string& from, const std::string& to, Replace replace) {
  return replace == Replace::kYes ? std::rename(from.c_str(), to.c_str()) == 0 : rename_without_replacing(from, to);
}

}  // namespace

OwnFile::OwnFile(const std::string& wanted_path, mode_t mode) : OwnFile(File(), wanted_path, mode) {}

OwnFile::OwnFile(File folder, const std::string& wanted_path, mode_t mode, Lock lock) : folder_(std::move(folder)) {
  const auto hold = hold_off_interrupt();
  for (int number = 0; number <= kLastFreeNameNumber; ++number) {
    path_ = numbered_name(wanted_path, number);
    file_ =
        folder_ ? File::create_exclusive(folder_, name_in_folder(), path_, mode) : File::create_exclusive(path_, mode);
    if (file_ || errno != EEXIST) break;
    report_unheld_file(path_);
  }
  if (!file_) return;
  const struct stat status = file_.status();
  device_ = status.st_dev;
  inode_ = status.st_ino;
  // A prober that holds the lock for a moment is no reason to give the file up.
  if (lock == Lock::kHeld) (void)file_.try_lock();
  discards_ = true;
}

bool OwnFile::is_at(const std::string& path) const {
  struct stat status;
  return lstat(path.c_str(), &status) == 0 && status.st_dev == device_ && status.st_ino == inode_;
}

std::string OwnFile::name_in_folder() const { return folder_ ? extract_filename(path_) : path_; }

bool OwnFile::is_in_place() const {
  struct stat status;
  return fstatat(folder(), name_in_folder().c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && status.st_dev == device_ &&
         status.st_ino == inode_;
}

bool OwnFile::move_to(const std::string& name, Replace replace) {
  const auto hold = hold_off_interrupt();
  if (!is_in_place()) {
    errno = ENOENT;
    return false;
  }
  if (!rename_as_asked(path_, name, replace)) return false;
  discards_ = false;
  return true;
}

bool OwnFile::move_within(const ConfinedFolder& within, const std::string& name) {
  const auto hold = hold_off_interrupt();
  if (!within.rename_entry(path_, {.device = device_, .inode = inode_}, extract_filename(name), Replace::kYes))
    return false;
  discards_ = false;
  return true;
}

bool OwnFile::move_back_from(const std::string& name) {
  const auto hold = hold_off_interrupt();
  if (!is_at(name) || !rename_without_replacing(name, path_)) return false;
  discards_ = true;
  return true;
}

void OwnFile::keep() {
  const auto hold = hold_off_interrupt();
  discards_ = false;
}

void OwnFile::discard() {
  const auto hold = hold_off_interrupt();
  if (std::exchange(discards_, false) && is_in_place()) unlinkat(folder(), name_in_folder().c_str(), 0);
}

TemporaryFile::TemporaryFile(const std::string& folder)
    : own_(random_name(folder.empty() ? default_temporary_folder() : folder), 0600) {
  if (!own_.file()) throw FileError("create", own_.path(), errno);
}

TemporaryFile::TemporaryFile(const ConfinedFolder& within, const std::string& beside)
    : own_(open_folder_of(within, beside), random_name(extract_path(beside)), 0600, OwnFile::Lock::kNone) {
  if (!own_.file()) throw FileError("create", own_.path(), errno);
}

void TemporaryFile::keep_as(const std::string& destination) {
  own_.file().close();
  if (!own_.move_to(destination, Replace::kYes)) throw FileError("replace", destination, errno);
}

void TemporaryFile::keep_as(const ConfinedFolder& within, const std::string& destination) {
  own_.file().close();
  if (!own_.move_within(within, destination)) throw FileError("replace", destination, errno);
}

PendingFile::PendingFile(std::string name) : name_(checked_name(std::move(name))), own_(name_ + ".tmp", 0666) {
  if (!own_.file()) throw FileError("create", own_.path(), errno);
}

void PendingFile::publish(Replace replace) {
  const auto hold = hold_off_interrupt();
  if (!is_replaceable(name_) || !own_.move_to(name_, replace)) throw FileError("create", name_, errno);
  own_.file().close();
  sync_folder(containing_folder(name_));
}

namespace {

// Moves what is at `name` to a free "name.bak"; returns that name, empty when there was nothing. Throws FileError.
std::string move_aside(const std::string& name) {
  if (!path_exists(name)) return "";
  if (!is_replaceable(name)) throw FileError("replace", name, errno);
  for (int number = 0; number <= kLastFreeNameNumber; ++number) {
    std::string aside = numbered_name(name + ".bak", number);
    if (rename_without_replacing(name, aside)) return aside;
    if (errno != EEXIST) break;
  }
  throw FileError("move aside", name, errno);
}

}  // namespace

std::vector<std::string> publish_together(std::span<const Publication> files) {
  const auto hold = hold_off_interrupt();
  std::vector<std::string> replaced;
  size_t done = 0;
  try {
    for (; done < files.size(); ++done) {
      PendingFile& file = *files[done].file;
      replaced.push_back(files[done].replace == Replace::kYes ? move_aside(file.name_) : "");
      if (!file.own_.move_to(file.name_, Replace::kNo)) throw FileError("create", file.name_, errno);
    }
  } catch (const FileError&) {
    // From the last one back: each new file goes back to its pending name, each old one to its own.
    for (size_t i = replaced.size(); i-- > 0;) {
      PendingFile& file = *files[i].file;
      if (i < done) (void)file.own_.move_back_from(file.name_);
      if (!replaced[i].empty()) (void)rename_without_replacing(replaced[i], file.name_);
    }
    throw;
  }
  for (const Publication& publication : files) {
    publication.file->own_.file().close();
    sync_folder(containing_folder(publication.file->name_));
  }
  return replaced;
}
