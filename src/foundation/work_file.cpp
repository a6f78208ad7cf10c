#include "foundation/work_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <string_view>
#include <tuple>
#include <utility>

#include "foundation/console.h"
#include "foundation/filesystem.h"
#include "foundation/own_files.h"
#include "foundation/paths.h"
#include "foundation/text.h"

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

}  // namespace

bool remove_leftover(const std::string& path) {
  struct stat found;
  if (lstat(path.c_str(), &found) != 0) return errno == ENOENT;
  if (!S_ISREG(found.st_mode)) return false;  // opening a device may move it
  const File file = File::open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
  if (!file) return errno == ENOENT;
  const struct stat status = file.status();
  if (!S_ISREG(status.st_mode) || status.st_uid != geteuid() || !file.try_lock()) return false;
  struct stat now;
  if (lstat(path.c_str(), &now) == 0 && is_same_file(now, status)) unlink(path.c_str());
  return !path_exists(path);
}

namespace {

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
File open_folder_of(const ConfinedFolder& within, const std::string& path, struct stat& status) {
  std::string leaf;
  File folder = within.open_parent(path, leaf, &status);
  if (!folder) throw FileError("create a file in", extract_path(path), errno);
  return folder;
}

std::string default_temporary_folder() {
  const char* folder = std::getenv("TMPDIR");
  return folder != nullptr && *folder != '\0' ? folder : "/tmp";
}

// Only a file or a link may give way: a device, a FIFO or a folder under that name is refused. Throws RefusedFile for
// one of another user, which they may need.
bool is_replaceable(const std::string& name) {
  struct stat status;
  if (lstat(name.c_str(), &status) != 0) return true;
  if (!S_ISREG(status.st_mode) && !S_ISLNK(status.st_mode)) {
    errno = EEXIST;
    return false;
  }
  if (const auto reason = why_not_replaceable(status)) throw RefusedFile(name, *reason);
  return true;
}

// Also refuses, naming it, a name that a link of another user on the way would lead elsewhere.
std::string checked_name(std::string name) {
  std::string leaf;
  std::ignore = open_own_parent(name, leaf);
  if (!is_replaceable(name)) throw FileError("replace", name, errno);
  return name;
}

void report_replaced_pending_file(const std::string& path) {
  print_message("54776: <<%s>> is no longer the file that this run wrote: it is not published\n", path.c_str());
}

// A file that takes the place of another has its permissions; a new one keeps those of its creation.
void take_mode_of(const File& file, const std::string& name) {
  struct stat replaced;
  if (lstat(name.c_str(), &replaced) == 0 && S_ISREG(replaced.st_mode))
    (void)fchmod(file.descriptor(), replaced.st_mode & (S_IRWXU | S_IRWXG | S_IRWXO));
}

// After what a stopped run left half published under that name.
std::string finished_name(std::string name) {
  finish_stopped_publication(name);
  return name;
}

bool rename_as_asked(const std::string& from, const std::string& to, Replace replace) {
  return replace == Replace::kYes ? std::rename(from.c_str(), to.c_str()) == 0 : rename_without_replacing(from, to);
}

// Gives the open file a name in the folder, unless something is there. Only that very file can get it.
bool link_open_file(const File& file, int folder, const std::string& name) {
  const std::string self = descriptor_name(file.descriptor());
  return linkat(AT_FDCWD, self.c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

// A file in the open folder that has no name until a link through its descriptor gives it one; `path` names it in
// errors. Closed where the file system, or a system that names no descriptors, does not allow it.
File create_unnamed(const File& folder, const std::string& path) {
  static const bool can_be_named = has_descriptor_names();
  if (!can_be_named) return {};
  return {openat(folder.descriptor(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600), path};
}

// Gives the open file the name `to` unless something is there, then takes away the name `from` while that still leads
// to it. Linked through its descriptor, only that very file can get the name, whatever is put at `from` meanwhile; a
// file system without hard links gets a rename, which is taken back when it moved another file. False, with the
// reason in errno, on failure.
bool move_open_file(const File& file, const std::string& from, const std::string& to) {
  const struct stat opened = file.status();
  const auto leads_to_it = [&](const std::string& name) {
    struct stat found;
    return lstat(name.c_str(), &found) == 0 && is_same_file(found, opened);
  };
  if (link_open_file(file, AT_FDCWD, to)) {
    if (leads_to_it(from)) unlink(from.c_str());
    return true;
  }
  const bool can_link = errno != EPERM && errno != ENOTSUP && errno != EMLINK && has_descriptor_names();
  if (can_link) return false;
  if (!rename_without_replacing(from, to)) return false;
  if (leads_to_it(to)) return true;
  (void)rename_without_replacing(to, from);
  errno = ENOENT;
  return false;
}

}  // namespace

OwnFile::OwnFile(const std::string& wanted_path, mode_t mode) : OwnFile(File(), wanted_path, mode) {}

OwnFile::OwnFile(File folder, const std::string& wanted_path, mode_t mode, Lock lock) : folder_(std::move(folder)) {
  const auto hold = hold_off_interrupt();
  claim_name(wanted_path, [&] {
    return folder_ ? File::create_exclusive(folder_, name_in_folder(), path_, mode)
                   : File::create_exclusive(path_, mode);
  });
  // A prober that holds the lock for a moment is no reason to give the file up.
  if (file_ && lock == Lock::kHeld) (void)file_.try_lock();
}

OwnFile::OwnFile(File folder, File unnamed, const std::string& wanted_path) : folder_(std::move(folder)) {
  const auto hold = hold_off_interrupt();
  claim_name(wanted_path, [&] {
    if (!link_open_file(unnamed, this->folder(), name_in_folder())) return File();
    return File(std::move(unnamed));
  });
}

void OwnFile::claim_name(const std::string& wanted_path, const std::function<File()>& make) {
  for (int number = 0; number <= kLastFreeNameNumber; ++number) {
    path_ = numbered_name(wanted_path, number);
    file_ = make();
    if (file_ || errno != EEXIST) break;
    report_unheld_file(path_);
  }
  if (!file_) return;
  const struct stat status = file_.status();
  device_ = status.st_dev;
  inode_ = status.st_ino;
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

// Whatever stands at its own name when the rename happens is what moves, so each way is checked afterwards: a file put
// there in between goes back, and what this one was to replace is only swapped out of the way until then.
bool OwnFile::move_to(const std::string& name, Replace replace) {
  const auto hold = hold_off_interrupt();
  if (!is_in_place()) {
    errno = ENOENT;
    return false;
  }
  const bool replaces = replace == Replace::kYes && path_exists(name);
  if (replaces && renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, name.c_str(), RENAME_EXCHANGE) == 0) {
    if (!is_at(name)) return swap_back(name);
    unlink(path_.c_str());  // the file that it replaces
  } else if (file_ && !replaces) {
    if (!move_open_file(file_, path_, name)) return false;
  } else if (!rename_as_asked(path_, name, replace)) {
    return false;
  } else if (!is_at(name)) {
    (void)rename_without_replacing(name, path_);
    errno = ENOENT;
    return false;
  }
  discards_ = false;
  return true;
}

bool OwnFile::move_within(const ConfinedFolder& within, const std::string& name,
                          const std::optional<FileStamp>& replaced) {
  const auto hold = hold_off_interrupt();
  if (!within.rename_entry(path_, {.device = device_, .inode = inode_}, extract_filename(name), replaced)) return false;
  discards_ = false;
  return true;
}

bool OwnFile::swap_back(const std::string& name) const {
  (void)renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, name.c_str(), RENAME_EXCHANGE);
  errno = ENOENT;
  return false;
}

void OwnFile::keep() {
  const auto hold = hold_off_interrupt();
  discards_ = false;
}

void OwnFile::discard() {
  const auto hold = hold_off_interrupt();
  if (std::exchange(discards_, false) && is_in_place()) unlinkat(folder(), name_in_folder().c_str(), 0);
}

TemporaryFile::TemporaryFile(const std::string& folder) {
  own_.emplace(random_name(folder.empty() ? default_temporary_folder() : folder), 0600);
  if (!own_->file()) throw FileError("create", own_->path(), errno);
}

TemporaryFile::TemporaryFile(const ConfinedFolder& within, const std::string& beside) {
  struct stat status;
  File folder = open_folder_of(within, beside, status);
  unnamed_ = create_unnamed(folder, beside);
  if (unnamed_) {
    writer_ = unnamed_.duplicate();
    made_in_ = FileStamp::of(status);
    return;
  }
  own_.emplace(std::move(folder), random_name(extract_path(beside)), 0600, OwnFile::Lock::kNone);
  if (!own_->file()) throw FileError("create", own_->path(), errno);
}

void TemporaryFile::keep_as(const std::string& destination) {
  file().close();
  if (!own_ && name_unnamed(File(), destination, destination)) return;
  if (!own_->move_to(destination, Replace::kYes)) throw FileError("replace", destination, errno);
}

void TemporaryFile::keep_as(const ConfinedFolder& within, const std::string& destination,
                            const std::optional<FileStamp>& replaced) {
  file().close();
  if (!own_) {
    std::string leaf;
    struct stat status;
    File folder = within.open_parent(destination, leaf, &status);
    if (!folder) throw FileError("replace", destination, errno);
    if (!FileStamp::of(status).is_same_file(made_in_)) throw FileError("replace", destination, ESTALE);
    if (name_unnamed(std::move(folder), leaf, destination)) return;
  }
  if (own_->move_within(within, destination, replaced)) return;
  if (replaced || errno != EEXIST) throw FileError("replace", destination, errno);
  const auto other = replaceable_entry(within, destination);
  if (!other) throw FileError("replace", destination, EEXIST);
  if (!own_->move_within(within, destination, other)) throw FileError("replace", destination, errno);
}

// Where no file was judged to be, only what is no regular file gives way, such as a link: nothing that may hold data.
std::optional<FileStamp> TemporaryFile::replaceable_entry(const ConfinedFolder& within, const std::string& path) {
  const auto present = within.status(path);
  return present && !S_ISREG(present->st_mode) ? std::optional(FileStamp::of(*present)) : std::nullopt;
}

// A file that it replaces goes in one step, by a rename: so the new file first gets a name that nobody can predict,
// which is removed again if the run stops before.
bool TemporaryFile::name_unnamed(File folder, const std::string& leaf, const std::string& destination) {
  if (link_open_file(unnamed_, folder ? folder.descriptor() : AT_FDCWD, leaf)) {
    unnamed_.close();
    return true;
  }
  if (errno != EEXIST) throw FileError("replace", destination, errno);
  own_.emplace(std::move(folder), std::move(unnamed_), random_name(extract_path(destination)));
  if (!own_->file()) throw FileError("replace", destination, errno);
  own_->file().close();
  return false;
}

PendingFile::PendingFile(std::string name)
    : name_(checked_name(finished_name(std::move(name)))), own_(name_ + ".tmp", 0600) {
  if (!own_.file()) throw FileError("create", own_.path(), errno);
}

std::string PendingFile::reading_path() const { return own_.file().reading_path(); }

void PendingFile::publish(Replace replace) {
  const auto hold = hold_off_interrupt();
  if (replace == Replace::kYes) take_mode_of(own_.file(), name_);
  if (!is_replaceable(name_) || !own_.move_to(name_, replace)) {
    const int reason = errno;
    if (!own_.is_at(own_.path())) report_replaced_pending_file(own_.path());
    throw FileError("create", name_, reason);
  }
  own_.file().close();
  sync_folder(containing_folder(name_));
}

namespace {

constexpr std::string_view kRecordSuffix = ".publishing";
constexpr std::string_view kRecordSignature = "kelvarium publication 1";
constexpr size_t kFieldsPerStep = 12;

// Renames keep all four. Once a file is gone, another may get its number, but hardly its size and date too.
struct Identity {
  dev_t device = 0;
  ino_t inode = 0;
  int64_t size = 0;
  int64_t modified_ns = 0;

  static Identity of(const struct stat& status) {
    const FileStamp stamp = FileStamp::of(status);
    return {stamp.device, stamp.inode, stamp.size, stamp.modified_ns};
  }
  bool operator==(const Identity&) const = default;
};

std::optional<Identity> identity_at(const std::string& path) {
  struct stat status;
  if (lstat(path.c_str(), &status) != 0) return std::nullopt;
  return Identity::of(status);
}

// One rename of a publication, and the file that it moves aside.
struct Step {
  std::string pending;  // empty when the file at `name` only goes aside
  std::string name;
  std::string aside;  // empty when nothing is replaced
  Identity created;   // of the pending file
  Identity replaced;  // of the file at `name`, when it goes aside
  bool keeps_aside = false;

  bool is_done() const { return pending.empty() || identity_at(name) == created; }
  bool can_be_done() const { return is_done() || identity_at(pending) == created; }
};

// Fields end with a 0 byte, names are those of files in the record's folder, identities are decimal.
std::string encode(const std::vector<Step>& steps) {
  std::string text(kRecordSignature);
  text += '\0';
  for (const Step& step : steps) {
    for (const std::string& field :
         {extract_filename(step.pending), extract_filename(step.name), extract_filename(step.aside),
          std::to_string(step.created.device), std::to_string(step.created.inode), std::to_string(step.created.size),
          std::to_string(step.created.modified_ns), std::to_string(step.replaced.device),
          std::to_string(step.replaced.inode), std::to_string(step.replaced.size),
          std::to_string(step.replaced.modified_ns), std::string(step.keeps_aside ? "1" : "0")}) {
      text += field;
      text += '\0';
    }
  }
  return text;
}

template <typename Number>
bool parse_number(const std::string& text, Number& number) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  return error == std::errc() && end == text.data() + text.size();
}

// Null when the text is no such record.
std::optional<std::vector<Step>> decode(std::string_view text, const std::string& folder) {
  std::vector<std::string> fields;
  for (size_t end; !text.empty(); text.remove_prefix(end + 1)) {
    end = text.find('\0');
    if (end == std::string_view::npos) return std::nullopt;
    fields.emplace_back(text.substr(0, end));
  }
  if (fields.empty() || fields[0] != kRecordSignature || (fields.size() - 1) % kFieldsPerStep != 0) return std::nullopt;
  const auto path = [&](const std::string& name) { return name.empty() ? name : join_path(folder, name); };
  std::vector<Step> steps;
  for (size_t i = 1; i < fields.size(); i += kFieldsPerStep) {
    const std::span<const std::string> field(&fields[i], kFieldsPerStep);
    if (field[1].empty() || std::ranges::any_of(field.first(3), [](const auto& name) { return contains(name, "/"); }))
      return std::nullopt;
    Step& step = steps.emplace_back(Step{.pending = path(field[0]), .name = path(field[1]), .aside = path(field[2])});
    const auto parse_identity = [](std::span<const std::string> numbers, Identity& identity) {
      return parse_number(numbers[0], identity.device) && parse_number(numbers[1], identity.inode) &&
             parse_number(numbers[2], identity.size) && parse_number(numbers[3], identity.modified_ns);
    };
    if (!parse_identity(field.subspan(3, 4), step.created) || !parse_identity(field.subspan(7, 4), step.replaced))
      return std::nullopt;
    step.keeps_aside = field[11] == "1";
  }
  return steps;
}

// Renames only a file that is as recorded, and makes sure that what it moved is that file. False, with the reason in
// errno, otherwise.
bool move_recorded(const std::string& from, const std::string& to, const Identity& identity) {
  if (identity_at(from) != identity || !is_regular_file(from)) {
    errno = path_exists(from) ? EEXIST : ENOENT;
    return false;
  }
  const File file = File::open(from, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
  if (file && Identity::of(file.status()) == identity) return move_open_file(file, from, to);
  if (file) errno = EEXIST;
  return false;
}

// Throws FileError, naming the file that could not take its place.
void take(const Step& step) {
  // Its older file went aside before, and may be gone for good once every step was taken.
  if (!step.pending.empty() && step.is_done()) return;
  if (!step.aside.empty()) {
    // A folder made in its place may have the number that the file had.
    if (identity_at(step.aside) != step.replaced &&
        (!is_replaceable(step.name) || !move_recorded(step.name, step.aside, step.replaced)))
      throw FileError("replace", step.name, errno);
    // A move cut short between its link and its removal has left the older file under both names.
    if (identity_at(step.name) == step.replaced) unlink(step.name.c_str());
  }
  if (step.pending.empty() || move_recorded(step.pending, step.name, step.created)) return;
  const int reason = errno;
  if (identity_at(step.pending) != step.created) report_replaced_pending_file(step.pending);
  throw FileError("create", step.name, reason);
}

// Each new file goes back to its pending name, where its owner or the next run removes it, and each older one to its
// own name; a file that is not as recorded stays where it is.
void take_back(const Step& step) {
  if (!step.pending.empty() && identity_at(step.name) == step.created &&
      !move_recorded(step.name, step.pending, step.created) && identity_at(step.name) == step.created)
    unlink(step.name.c_str());
  if (step.aside.empty() || identity_at(step.aside) != step.replaced) return;
  if (identity_at(step.name) == step.replaced) {
    unlink(step.aside.c_str());  // the move aside was cut short
  } else if (!move_recorded(step.aside, step.name, step.replaced)) {
    print_message("54775: <<%s>> stays as <<%s>>: %s\n", step.name.c_str(), step.aside.c_str(), std::strerror(errno));
  }
}

std::string free_aside_name(const std::string& name) {
  for (int number = 0; number <= kLastFreeNameNumber; ++number) {
    std::string aside = numbered_name(name + ".bak", number);
    if (!path_exists(aside)) return aside;
  }
  throw FileError("move aside", name, EEXIST);
}

// What is at `step.name` goes aside; none when there is nothing. Throws FileError for a device, a FIFO or a folder.
void plan_aside(Step& step) {
  const std::optional<Identity> found = identity_at(step.name);
  if (!found) return;
  if (!is_replaceable(step.name)) throw FileError("replace", step.name, errno);
  step.aside = free_aside_name(step.name);
  step.replaced = *found;
}

Step plan_publication(const Publication& publication) {
  PendingFile& file = *publication.file;
  Step step{.pending = file.path(),
            .name = file.name(),
            .created = Identity::of(file.file().status()),
            .keeps_aside = publication.keeps_replaced};
  if (identity_at(step.pending) != step.created) {
    report_replaced_pending_file(step.pending);
    throw FileError("publish", step.pending, ENOENT);
  }
  if (!is_replaceable(step.name)) throw FileError("replace", step.name, errno);
  if (publication.replace == Replace::kNo && path_exists(step.name)) throw FileError("create", step.name, EEXIST);
  if (publication.replace == Replace::kYes) plan_aside(step);
  if (publication.replace == Replace::kYes) take_mode_of(file.file(), step.name);
  file.file().sync();
  return step;
}

// The names that go aside first, so that nothing of the older files' set is taken for part of the new one.
std::vector<Step> plan_steps(std::span<const Publication> files, std::span<const std::string> set_aside) {
  std::vector<Step> steps;
  for (const std::string& name : set_aside) {
    Step& step = steps.emplace_back(Step{.name = name, .keeps_aside = true});
    plan_aside(step);
  }
  for (const Publication& publication : files) steps.push_back(plan_publication(publication));
  const std::string folder = containing_folder(steps.front().name);
  for (const Step& step : steps) {
    if (containing_folder(step.name) != folder ||
        containing_folder(step.pending.empty() ? step.name : step.pending) != folder)
      throw FileError("publish", step.name, EXDEV);
  }
  return steps;
}

void write_record(OwnFile& record, const std::string& path, const std::vector<Step>& steps) {
  if (!record.file()) throw FileError("create", record.path(), errno);
  record.file().write(encode(steps));
  record.file().sync();
  if (!record.move_to(path, Replace::kNo)) throw FileError("create", path, errno);
  sync_folder(containing_folder(path));
}

void remove_record(const OwnFile& record, const std::string& path) {
  if (record.is_at(path)) unlink(path.c_str());
  sync_folder(containing_folder(path));
}

// Once every step is taken, the older files that are not kept.
void remove_replaced(const std::vector<Step>& steps) {
  for (const Step& step : steps) {
    if (!step.keeps_aside && !step.aside.empty() && identity_at(step.aside) == step.replaced)
      unlink(step.aside.c_str());
  }
}

// Completes the steps when every new file is there; puts everything back otherwise. True when it completed them.
// Either way no pending name is left: it leads to a new file that has its name, or to one that is given up.
bool finish(const std::vector<Step>& steps) {
  bool finished = false;
  if (std::ranges::all_of(steps, &Step::can_be_done)) {
    try {
      for (const Step& step : steps) take(step);
      remove_replaced(steps);
      finished = true;
    } catch (const FileError& error) {
      print_message("54770: %s\n", error.what());
    }
  }
  for (auto step = steps.rbegin(); !finished && step != steps.rend(); ++step) take_back(*step);
  for (const Step& step : steps) {
    if (!step.pending.empty() && identity_at(step.pending) == step.created) unlink(step.pending.c_str());
  }
  return finished;
}

// Another user could otherwise have a record move or remove files that they cannot, or give their own a name of ours.
void require_own_files(const Step& step) {
  for (const std::string* path : {&step.pending, &step.name, &step.aside}) {
    struct stat status;
    if (path->empty() || lstat(path->c_str(), &status) != 0) continue;
    // A move cut short leaves a file under two names.
    if (const auto reason = why_not_own(status, Names::kAny)) throw RefusedFile(*path, *reason);
  }
}

}  // namespace

void finish_stopped_publication(const std::string& name) {
  const std::string path = name + std::string(kRecordSuffix);
  if (name.empty() || !path_exists(path)) return;
  const auto hold = hold_off_interrupt();
  // Only a record of the running user's own is obeyed; another one is named, and stays.
  File record = open_own_file(path, O_RDONLY, 0, Names::kAny);
  // A live run holds its record locked; once the lock is had, the record must still be the one under its name.
  if (!record || !S_ISREG(record.status().st_mode)) return;
  if (!record.try_lock()) {
    print_message("54779: A run that is still at work publishes <<%s>>: let it end first\n", name.c_str());
    return;
  }
  if (identity_at(path) != Identity::of(record.status())) return;
  std::optional<std::vector<Step>> steps;
  try {
    steps = decode(record.read_to_end(), containing_folder(name));
  } catch (const FileError& error) {
    print_message("54771: %s\n", error.what());
    return;
  }
  if (!steps || steps->empty()) {
    print_message("54772: <<%s>> is not the record of a publication: left as it is\n", path.c_str());
    return;
  }
  for (const Step& step : *steps) require_own_files(step);
  const bool finished = finish(*steps);
  print_message(finished ? "54773: A stopped run had begun to publish <<%s>>: finished it\n"
                         : "54774: A stopped run had begun to publish <<%s>>, and could not have finished: put "
                           "the older files back\n",
                name.c_str());
  unlink(path.c_str());
  sync_folder(containing_folder(path));
}

std::vector<std::string> publish_together(std::span<const Publication> files, std::span<const std::string> set_aside) {
  const auto hold = hold_off_interrupt();
  if (files.empty()) return {};
  const std::string& first = files.front().file->name();
  finish_stopped_publication(first);
  const std::vector<Step> steps = plan_steps(files, set_aside);
  const std::string record_path = first + std::string(kRecordSuffix);
  OwnFile record(record_path + ".tmp", 0600);
  write_record(record, record_path, steps);
  try {
    for (const Step& step : steps) take(step);
  } catch (const FileError&) {
    for (auto step = steps.rbegin(); step != steps.rend(); ++step) take_back(*step);
    remove_record(record, record_path);
    throw;
  }
  sync_folder(containing_folder(first));
  remove_replaced(steps);
  std::vector<std::string> kept;
  for (const Step& step : steps) kept.push_back(step.keeps_aside ? step.aside : "");
  for (const Publication& publication : files) {
    publication.file->own_.keep();
    publication.file->file().close();
  }
  remove_record(record, record_path);
  return kept;
}
