#include "hash/verified_copy.h"

#include <fcntl.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <memory>
#include <new>
#include <utility>

#include "foundation/console.h"
#include "foundation/filesystem.h"
#include "foundation/interrupt.h"
#include "foundation/numbers.h"
#include "foundation/paths.h"
#include "foundation/progress.h"
#include "foundation/run_end.h"
#include "foundation/work_file.h"
#include "hash/file_hash.h"
#include "options/options.h"

namespace {

std::unique_ptr<char[]> allocate_buffer() {
  std::unique_ptr<char[]> buffer(g_buffer == 0 ? nullptr : new (std::nothrow) char[g_buffer]);
  if (!buffer) {
    print_message("52339: GURU allocating io buf of size %s\n", format_thousands(g_buffer).c_str());
    stop_with_failure();
  }
  print_debug3("52381: Buffer size %s\n", format_thousands(g_buffer).c_str());
  return buffer;
}

std::string free_name_for(const std::string& name) {
  print_debug3("53623: Pre not overwrite %s\n", name.c_str());
  std::string free_name = make_unique_name(name);
  print_debug3("53626: Post not overwrite %s\n", free_name.c_str());
  return free_name;
}

// One copy from an open source. A stage that returns false has said why; reading and writing throw FileError.
class FileCopy {
 public:
  // A scanned source is read once more when it changes meanwhile.
  FileCopy(File& source, ScannedFile* scanned, std::string output_name, const CopyOptions& options)
      : source_(source),
        scanned_(scanned),
        output_name_(std::move(output_name)),
        options_(options),
        expected_size_(options.size_limit > 0 ? options.size_limit : source_.size()),
        is_new_output_(options.append && options.within != nullptr && !options.resumed) {}

  bool run() {
    if (is_same_file(source_.path(), output_name_) || is_output_special()) return refuse_output();
    if (options_.append && !find_resume_point()) return false;
    if (options_.verify) source_hash_.init();

    if (options_.append && !is_new_output_ && kept_size_ == expected_size_ && fileexists(output_name_)) {
      print_debug2("53660: Source and destination filesize ==, exit\n");
      if (const File output = File::open_read(output_name_))
        output.sync();  // the earlier run may not have got that far
    } else if (!has_room() || !write_output() || !has_expected_size()) {
      return false;
    }
    return !options_.verify || verify();
  }

  bool changed_while_read() const { return changed_while_read_; }

 private:
  int64_t missing_size() const { return expected_size_ - kept_size_; }
  bool hashes_while_writing() const { return options_.verify && kept_size_ == 0; }

  // A link would lead the copy out of its folder, and a FIFO would block it for ever.
  bool is_output_special() const {
    return !options_.own_file && path_exists(output_name_) && !get_file_info(output_name_);
  }

  bool refuse_output() const {
    print_message("32827: CANNOT OPEN outfile %s\n", output_name_.c_str());
    return false;
  }

  // Only from the old output that the caller judged: what has its name now may have been put there since.
  bool find_resume_point() {
    if (is_new_output_) return true;
    if (options_.resumed && !is_judged_output()) return is_new_output_ || refuse_output();
    const int64_t present = output_size();
    if (present > expected_size_) return remove_output();
    kept_size_ = present;
    if (kept_size_ > 0 && missing_size() > 0) {
      print_message("53640: Ready to append %s bytes to %s => %s\n", format_thousands(missing_size()).c_str(),
                    format_thousands(kept_size_).c_str(), format_thousands(expected_size_).c_str());
    }
    return true;
  }

  // Marks the output new when the judged one has gone meanwhile.
  bool is_judged_output() {
    const auto now = options_.within->status(output_name_);
    if (!now && errno == ENOENT) is_new_output_ = true;
    return now && FileStamp::of(*now).is_same_file(*options_.resumed);
  }

  bool remove_output() {
    print_message("33183: Destination file larger than source (-append), deleting ...\n");
    is_new_output_ = delete_output();
    if (is_new_output_) return true;
    print_message("33186: We get an highlander %s\n", output_name_.c_str());
    return false;
  }

  // 0 when there is none, as the folder leads to it.
  int64_t output_size() const {
    if (options_.within == nullptr) return fileexists(output_name_) ? prendidimensionefile(output_name_) : 0;
    const auto status = options_.within->status(output_name_);
    return status && S_ISREG(status->st_mode) ? status->st_size : 0;
  }

  // Only the old output that the caller judged, when it gives the folder.
  bool delete_output() const {
    const ConfinedFolder* within = options_.within;
    if (within == nullptr) return std::remove(output_name_.c_str()) == 0;
    return within->delete_entry(output_name_, *options_.resumed, ConfinedFolder::Match::kSameFile) ==
           ConfinedFolder::Deletion::kDeleted;
  }

  bool has_room() const {
    if (options_.skip_space_check) return true;
    const std::string folder = containing_folder(output_name_);
    const int64_t free_bytes = getfreespace(folder);
    if (free_bytes >= missing_size()) return true;
    print_message("34878: impossible to make a copy of %s insufficient free space %s on <<%s>>\n",
                  format_thousands(missing_size()).c_str(), format_thousands(free_bytes).c_str(), folder.c_str());
    return false;
  }

  bool skip_kept_bytes() {
    if (kept_size_ == 0) return true;
    print_debug2("53717: Seeking input to %s because of -append\n", format_thousands(kept_size_).c_str());
    try {
      source_.seek(kept_size_);
      return true;
    } catch (const FileError&) {
      print_message("\n");
      print_naming({source_.path()}, "33248: seek ERR <%s> kind %d\n", source_.path().c_str(), 1);
      return false;
    }
  }

  // What the output may grant: nothing that the source denies to its group and others.
  mode_t allowed_mode() const { return (source_.status().st_mode & ACCESSPERMS) | S_IRWXU; }

  File open_output() const {
    const mode_t allowed = allowed_mode();
    const int if_present = !options_.overwrite || is_new_output_ ? O_EXCL : options_.append ? O_APPEND : O_TRUNC;
    const int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | if_present;
    File output = options_.within != nullptr ? options_.within->open(output_name_, flags, allowed & DEFFILEMODE)
                                             : File::open(output_name_, flags, allowed & DEFFILEMODE);
    if (output && !is_resumed_output(output)) {
      errno = ESTALE;
      return {};
    }
    if (output) restrict_mode(output);
    return output;
  }

  // What is appended to must still be the old output that was measured, and that the caller judged.
  bool is_resumed_output(const File& output) const {
    if (!options_.append || !options_.resumed || is_new_output_) return true;
    const struct stat now = output.status();
    return FileStamp::of(now).is_same_file(*options_.resumed) && now.st_size == kept_size_;
  }

  // For a file that was there before. Some file systems keep no modes, so a failure does not count.
  void restrict_mode(const File& output) const {
    const mode_t allowed = allowed_mode();
    if (const mode_t mode = output.status().st_mode & ALLPERMS; mode & ~allowed)
      fchmod(output.descriptor(), mode & allowed);
  }

  // Only a complete copy may take an old file's place: a full disk must not leave half of each.
  bool replaces_output() const { return options_.overwrite && !options_.append && fileexists(output_name_); }

  bool write_output() {
    if (!skip_kept_bytes()) return false;
    if (options_.own_file) {
      File output = options_.own_file->duplicate();
      restrict_mode(output);
      return fill(output);
    }
    if (replaces_output()) return write_aside();
    File output = open_output();
    if (!output) return refuse_output();
    const InterruptGuard names_cut_output(InterruptStage::kTemporaryFiles, [this] { report_cut_output(); });
    const bool complete = fill(output);
    sync_folder(containing_folder(output_name_));
    return complete;
  }

  bool write_aside() {
    const std::string folder = containing_folder(output_name_);
    struct stat old;
    if (stat(output_name_.c_str(), &old) != 0) return refuse_output();
    // What the copy replaces is what is there now; a file put in its place meanwhile stays.
    const auto replaced = options_.within != nullptr ? options_.within->status(output_name_) : std::nullopt;
    if (options_.within != nullptr && !replaced) return refuse_output();
    TemporaryFile copy = make_aside(folder);
    fchmod(copy.file().descriptor(), old.st_mode & ALLPERMS & allowed_mode());  // as open_output leaves it
    if (!fill(copy.file())) return false;
    if (options_.within != nullptr) {
      copy.keep_as(*options_.within, output_name_, FileStamp::of(*replaced));
    } else {
      copy.keep_as(output_name_);
    }
    sync_folder(folder);
    return true;
  }

  // What a stop leaves of a copy under its own name, which goes on from there.
  void report_cut_output() const {
    const int64_t size = output_size();
    if (size >= expected_size_) return;
    print_naming({output_name_}, "54762: The copy <<%s>> is cut short at %s of %s bytes\n", output_name_.c_str(),
                 format_thousands(size).c_str(), format_thousands(expected_size_).c_str());
    if (!options_.resumed_by.empty())
      print_naming({options_.resumed_by}, "54763: To go on with it: %s\n", options_.resumed_by.c_str());
  }

  TemporaryFile make_aside(const std::string& folder) const {
    if (options_.within != nullptr) return TemporaryFile(*options_.within, output_name_);
    return TemporaryFile(folder);
  }

  // Writes what is missing into the output, and closes it. True when all of it went in.
  bool fill(File& output) {
    int64_t written = 0;
    for (int reading = 1;; ++reading) {
      written = read_source(kept_size_, [&](const char* bytes, size_t count) {
        const auto hold = hold_off_interrupt();  // a stop names what the output holds
        output.write(bytes, count);
        if (hashes_while_writing()) source_hash_.update(bytes, count);
      });
      if (scanned_ == nullptr || scanned_->is_unchanged()) break;
      if (reading == ScannedFile::kReadings) {
        changed_while_read_ = true;
        break;
      }
      read_again(output);
    }
    output.sync();
    output.close();

    print_debug2("53767: Done\n");
    print_debug2("53768: Written  %20s\n", format_thousands(written).c_str());
    print_debug2("53769: Expected %20s\n\n", format_thousands(missing_size()).c_str());
    if (written != missing_size()) print_message("32876: GURU bytes written does not match expected\n");
    return written == missing_size();
  }

  // What was written of a source that changed while read goes, and the reading begins again.
  void read_again(File& output) {
    scanned_->rewind(kept_size_);
    output.truncate(kept_size_);
    output.seek(kept_size_);
    if (hashes_while_writing()) source_hash_.init();
  }

  // Hands on the source from `position`, where it stands, to the size limit or its end. Returns the bytes read.
  template <typename Consumer>
  int64_t read_source(int64_t position, Consumer consume) {
    const int64_t limit =
        options_.size_limit > 0 ? options_.size_limit - position : std::numeric_limits<int64_t>::max();
    const int64_t start_ms = now_ms();
    int64_t done = 0;
    bool showed_progress = false;
    while (const size_t count = source_.read(buffer_.get(), std::min<int64_t>(g_buffer, limit - done))) {
      consume(buffer_.get(), count);
      done += static_cast<int64_t>(count);
      if (!g_noeta) showed_progress |= print_progress_each_second(done, expected_size_ - position, start_ms);
    }
    if (showed_progress) clear_progress_line();
    return done;
  }

  bool has_expected_size() const {
    const int64_t found = options_.own_file ? options_.own_file->size() : output_size();
    if (found == expected_size_) return true;
    print_message("33274: GURU input size %s != output size %s\n", format_thousands(expected_size_).c_str(),
                  format_thousands(found).c_str());
    return false;
  }

  std::string source_digest() {
    if (!hashes_while_writing()) {
      print_debug2("53806: Full re-read, because of -append\n");
      source_.seek(0);
      read_source(0, [this](const char* bytes, size_t count) { source_hash_.update(bytes, count); });
    }
    return source_hash_.finalize();
  }

  bool verify() {
    if (!g_noeta) print_message("53798: XXH3 verify of %s\n", output_name_.c_str());
    const std::string expected = source_digest();
    print_debug3("51429: tamlo_do_hash\n");
    print_debug3("53909: filehash on %s\n", output_name_.c_str());
    HashProgress progress(now_ms(), expected_size_);
    const std::string output = options_.own_file ? options_.own_file->reading_path() : output_name_;
    const std::string found = filehash(source_hash_, output, &progress).digest;
    print_verbose("53837: Expected   XXH3 hash of the output file %s\n", expected.c_str());
    print_verbose("53838: Calculated XXH3 hash of the output file %s\n", found.c_str());
    if (found != expected) print_message("29658: GURU hash of output file does not match!\n");
    return found == expected;
  }

  File& source_;
  ScannedFile* const scanned_;
  bool changed_while_read_ = false;
  const std::string output_name_;
  const CopyOptions options_;
  const int64_t expected_size_;
  int64_t kept_size_ = 0;  // what an earlier copy has left in the output
  // With append, whether the output is a file that this copy makes: none was judged, or it has gone. Whatever takes its
  // name meanwhile is no part of this copy.
  bool is_new_output_;
  const std::unique_ptr<char[]> buffer_ = allocate_buffer();
  tamlo_do_hash source_hash_ = tamlo_do_hash::from_id(kHashXxh3);
};

// From an open source, which the caller has checked.
ScannedCopy copy_open_file(File& input, ScannedFile* scanned, const std::string& source, const std::string& destination,
                           const CopyOptions& options) try {
  std::string output_name =
      options.destination_is_name ? destination : add_trailing_slash(destination) + extract_filename(source);
  if (const std::string folder = containing_folder(output_name); !direxists(folder)) make_dirs(folder);
  if (!options.overwrite) output_name = free_name_for(output_name);
  print_debug2("53629: ready to make a copy in %s\n", output_name.c_str());
  FileCopy copy(input, scanned, output_name, options);
  if (!copy.run()) return {};
  return {.output = std::move(output_name), .changed_while_read = copy.changed_while_read()};
} catch (const FileError& error) {
  // A file mounted at the output's name cannot be renamed over: it may be any other, the source's own too.
  if (error.error_number() == EBUSY) {
    print_naming({error.path()}, "32878: %s is a mount of another file, maybe the source's own: not replaced\n",
                 error.path().c_str());
  } else {
    print_message("32876: GURU bytes written does not match expected\n");
    print_message("32877: %s\n", error.what());
  }
  return {};
}

void report_unopened(const std::string& source) {
  print_message("\n");
  print_message("32849: ERR <%s> kind %d\n", source.c_str(), 1);
}

}  // namespace

std::string copy_file_to_folder(const std::string& source, const std::string& destination, const CopyOptions& options) {
  if (source.empty() || destination.empty()) return "";
  File input = freadopen(source);
  if (!input || S_ISDIR(input.status().st_mode)) {
    report_unopened(source);
    return "";
  }
  return copy_open_file(input, nullptr, source, destination, options).output;
}

ScannedCopy copy_scanned_file(const std::string& source, const FileInfo& scanned, const ConfinedFolder* source_folder,
                              const std::string& destination, const CopyOptions& options) {
  if (source.empty() || destination.empty()) return {};
  ScannedFile input(source, scanned, source_folder);
  if (input) return copy_open_file(input.file(), &input, source, destination, options);
  if (ScannedFile::is_replaced(errno)) return {.is_replaced = true};
  report_unopened(source);
  return {};
}
