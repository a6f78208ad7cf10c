#include "filetools/mirror/file_mirror.h"

#include <fcntl.h>

#include <cstring>
#include <new>
#include <utility>

#include "filetools/mirror/file_equality.h"
#include "foundation/attributes.h"
#include "foundation/console.h"
#include "foundation/numbers.h"
#include "foundation/paths.h"
#include "foundation/run_end.h"
#include "foundation/work_file.h"
#include "options/options.h"
#include "scan/tree_walker.h"

namespace mirror {
namespace {

std::unique_ptr<char[]> allocate_buffer() {
  std::unique_ptr<char[]> buffer(g_buffer == 0 ? nullptr : new (std::nothrow) char[g_buffer]);
  if (buffer) return buffer;
  print_message(g_buffer == 0 ? "57892: buffer size 0\n" : "57886: GURU buffer null\n");
  stop_with_failure();
}

[[noreturn]] void fail_as_corrupted(int64_t expected, int64_t done) {
  print_message("\n");
  print_message("35107: HOUSTON something seems wrong: expected %s, done %s\n", format_thousands(expected).c_str(),
                format_thousands(done).c_str());
  print_message("35107: Corrupted source files? Lost connection? Cannot access? Media full?\n");
  throw MirrorFailure("35109: COPY CORRUPTED");
}

void print_reason(const FileError& error) {
  if (!g_quiet) print_raw(std::string(error.what()) + '\n', stderr);
}

// Owners are not mirrored, so a set-id bit on a copy with another owner would lend that owner's rights to the program.
int64_t attributes_for_copy(const FileJob& job, const File& file) {
  mode_t mode = permissions_of(job.original.attr).value_or(0);
  if ((mode & (S_ISUID | S_ISGID)) == 0) return job.original.attr;
  const struct stat copy = file.status();
  struct stat original;
  const bool known = stat(job.source.c_str(), &original) == 0;
  if (!known || original.st_uid != copy.st_uid) mode &= ~S_ISUID;
  if (!known || original.st_gid != copy.st_gid) mode &= ~S_ISGID;
  return attribute_word(mode);
}

// Whether the open file is the one that the path names below the folder: a folder on the way may have been swapped for
// a link since the path was opened.
bool is_reached_through(const ConfinedFolder& folder, const std::string& path, const struct stat& file) {
  const auto status = folder.status(path);
  return status && is_same_file(*status, file);
}

// Whether a regular file at the destination is the old copy that the slave's scan found. One that has been put there
// since, or changed, was not judged: it may be the master's or another tool's.
bool is_judged_copy(const FileJob& job, const struct stat& now) { return job.copy && is_as_recorded(now, *job.copy); }

// What a new copy may take the place of: the judged copy. Where the scan found none, nothing is given, and only what
// is no regular file gives way (see TemporaryFile::keep_as). Any other file stays.
std::optional<FileStamp> judged_destination(const FileJob& job) {
  if (!job.copy) return std::nullopt;
  const auto now = job.into.status(job.destination);
  if (!now) {
    if (errno == ENOENT) return std::nullopt;
    throw FileError("replace", job.destination, errno);
  }
  if (!is_judged_copy(job, *now)) throw FileError("replace", job.destination, ESTALE);
  return FileStamp::of(*now);
}

}  // namespace

FileMirror::FileMirror(const Side& master, MirrorReport& report, MirrorProgress progress)
    : master_(master.root),
      shared_([&master] { return files_below(master.root, true); }),
      report_(report),
      progress_(progress),
      buffer_(allocate_buffer()),
      may_append_(g_append) {}

FileMirror::Outcome FileMirror::robocopy_file(const FileJob& job) {
  if (!has_right_content(job)) return copy(job, Write::kAppendWherePossible);
  if (!has_right_stamp(job) && !stamp_in_place(job)) return copy(job, Write::kAfresh);
  progress_.skip_file(job.original.size);
  return Outcome::kEqual;
}

bool FileMirror::has_right_content(const FileJob& job) {
  if (!g_xls && is_office_file(job.source)) return has_same_office_content(job);
  return job.copy && job.copy->size == job.original.size && are_same_time(job.copy->date, job.original.date);
}

bool FileMirror::has_same_office_content(const FileJob& job) {
  print_debug2("27584: enforcing xls/ppt test %s\n", job.source.c_str());
  const Profile::Timer timer(profile_, Profile::kCompare);
  if (job.copy && job.copy->size == job.original.size &&
      check_files_equal(job.source, job.destination, g_zero ? Comparison::kFast : Comparison::kFull)) {
    print_debug2("58306: Equal XLS: skip %s\n", job.source.c_str());
    return true;
  }
  print_debug2("58315: Different XLSs!\n");
  return false;
}

// An office file's copy takes the original's date too, as its content alone decides whether it is equal.
bool FileMirror::has_right_stamp(const FileJob& job) const {
  const bool dates_count = !g_xls && is_office_file(job.source);
  return job.copy->attr == job.original.attr && (!dates_count || job.copy->date == job.original.date);
}

// False when the copy must be replaced instead.
bool FileMirror::stamp_in_place(const FileJob& job) {
  const Profile::Timer timer(profile_, Profile::kStampFile);
  const File copy = File::open(job.destination, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
  if (!copy || !is_judged_copy(job, copy.status()) || shared_.is_shared(copy) ||
      !is_reached_through(job.into, job.destination, copy.status())) {
    return false;
  }
  if (!copy.set_date_and_mode(job.original.date, attributes_for_copy(job, copy))) ++report_.touch_errors;
  return true;
}

FileMirror::Outcome FileMirror::copy(const FileJob& job, Write write) {
  const Profile::Timer timer(profile_, Profile::kCopy);
  ScannedFile source = open_source(job);
  if (!source) return Outcome::kReplaced;
  bool is_whole = true;
  try {
    if (File destination = write == Write::kAppendWherePossible ? open_for_append(job) : File()) {
      is_whole = append(job, source, destination);
    } else {
      is_whole = replace(job, source);
    }
  } catch (const FileError& error) {
    // A file mounted at the copy's name cannot be renamed over: it may be any other, the master's own too.
    if (error.error_number() == EBUSY)
      throw MirrorFailure("30848: " + job.destination + " is a mount of another file, maybe the master's own");
    print_reason(error);
    throw MirrorFailure("30847:CANNOT OPEN outfile " + job.destination);
  }
  profile_.timed(Profile::kCloseSource, [&] { source.file() = File(); });
  return is_whole ? Outcome::kCopied : Outcome::kChangedWhileRead;
}

// Closed when another file has the source's name now.
ScannedFile FileMirror::open_source(const FileJob& job) {
  ScannedFile source =
      profile_.timed(Profile::kOpenSource, [&] { return ScannedFile(job.source, job.original, &master_); });
  if (source || ScannedFile::is_replaced(errno)) return source;
  print_message("\n");
  print_message("58468: ERR <%s> kind %d\n", job.source.c_str(), 1);
  throw MirrorFailure("KAPUTT");
}

// A closed File when the copy must be rewritten. The first old copy that is no shorter version of an archive ends
// -append for the run: the folder is not the kind that it is meant for.
File FileMirror::open_for_append(const FileJob& job) {
  if (!may_append_ || !job.copy) return {};
  may_append_ = job.copy->size < job.original.size && ends_with_nocase(job.source, ".zpaq") &&
                profile_.timed(Profile::kCompare,
                               [&] { return check_files_equal(job.source, job.destination, Comparison::kFast); });
  if (!may_append_) return {};
  const Profile::Timer timer(profile_, Profile::kOpenDestination);
  File destination = File::open(job.destination, O_WRONLY | O_APPEND | O_NOFOLLOW);
  const bool usable = destination && is_judged_copy(job, destination.status()) && !shared_.is_shared(destination) &&
                      is_reached_through(job.into, job.destination, destination.status());
  return usable ? std::move(destination) : File();
}

bool FileMirror::append(const FileJob& job, ScannedFile& source, File& destination) {
  const int64_t present = destination.size();
  source.file().seek(present);
  destination.set_date_and_mode(0, attributes_for_copy(job, destination));  // the original may be private now
  return transfer(job, source, destination, present);
}

// Made and given its name in the destination's folder as reached from the slave's root each time, through no link: a
// folder swapped for one meanwhile leads neither outside.
bool FileMirror::replace(const FileJob& job, ScannedFile& source) {
  const std::optional<FileStamp> replaced = judged_destination(job);
  TemporaryFile copy =
      profile_.timed(Profile::kOpenDestination, [&] { return TemporaryFile(job.into, job.destination); });
  const bool is_whole = transfer(job, source, copy.file(), 0);
  profile_.timed(Profile::kRenameCopy, [&] { copy.keep_as(job.into, job.destination, replaced); });
  return is_whole;
}

// Writes the source from `from` on, where the destination ends, gives the destination the original's date and mode,
// and closes it. The file, not its name, is stamped: its folder may have moved. A source that changes while read is
// read once more, over what was written of it; false when it changes again, and stays as read.
bool FileMirror::transfer(const FileJob& job, ScannedFile& source, File& destination, int64_t from) {
  const int64_t expected = job.original.size - from;
  int64_t done = 0;
  bool failed = false;
  bool is_whole = true;
  progress_.begin_copy(expected);
  try {
    for (int reading = 1;; ++reading) {
      done = copy_bytes(source.file(), destination);
      report_.written_bytes += done;
      if (source.is_unchanged()) break;
      if (reading == ScannedFile::kReadings) {
        is_whole = false;
        break;
      }
      source.rewind(from);
      destination.truncate(from);
      destination.seek(from);
    }
    if (done == expected) stamp(job, destination);
    profile_.timed(Profile::kCloseCopy, [&] { destination.close(); });
  } catch (const FileError& error) {
    print_reason(error);
    failed = true;
  }
  progress_.end_copy();
  if (failed || done != expected) fail_as_corrupted(expected, done);
  return is_whole;
}

int64_t FileMirror::copy_bytes(File& source, File& destination) {
  int64_t done = 0;
  for (size_t count = g_buffer; count == g_buffer;) {
    count = source.read(buffer_.get(), g_buffer);
    if (g_zero) std::memset(buffer_.get(), 0, count);
    destination.write(buffer_.get(), count);
    done += static_cast<int64_t>(count);
    progress_.advance_copy(static_cast<int64_t>(count));
  }
  return done;
}

// Some file systems keep no modes, and the content is what counts: a failure is only a warning.
void FileMirror::stamp(const FileJob& job, const File& copy) {
  const Profile::Timer timer(profile_, Profile::kStampFile);
  if (!copy.set_date_and_mode(job.original.date, attributes_for_copy(job, copy))) ++report_.touch_errors;
}

}  // namespace mirror
