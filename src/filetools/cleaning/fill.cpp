// f: fills the free space of a medium with chunk files, to test it or, with -zero, to wipe it.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <new>
#include <optional>
#include <tuple>

#include "cli/archiver.h"
#include "engine/array.h"
#include "foundation/console.h"
#include "foundation/filesystem.h"
#include "foundation/numbers.h"
#include "foundation/own_files.h"
#include "foundation/paths.h"
#include "foundation/progress.h"
#include "foundation/pseudorandom.h"
#include "foundation/terminal.h"
#include "foundation/text.h"
#include "hash/file_hash.h"

namespace {

constexpr int64_t kChunkSize = int64_t{1} << 29;
constexpr int64_t kLeastFreeSpace = 600'000'000;
constexpr int kFillPercent = 99;

std::string speed_of(int64_t bytes, int64_t milliseconds) { return format_size(bytes * 1000 / (milliseconds + 1)); }

int64_t milliseconds_of(const auto& step) {
  const int64_t start_ms = now_ms();
  step();
  return now_ms() - start_ms;
}

void print_warning() {
  print_help_line("");
  if (g_zero) {
    print_help_line("Almost all free space will be filled by zeroed 512MB files.");
  } else {
    print_help_line("Almost all free space will be filled by pseudorandom 512MB files,");
    print_help_line("then checked from the ztempdir-created folder (2GB+ needed).");
  }
  print_help_line("");
  print_help_line("These activities can reduce the media life,");
  print_help_line("especially for solid state drives (SSDs) and if repeated several times.");
  print_help_line("");
  if (!g_force) return;
  print_help_line("*** Temporary files are NOT deleted (no -force, to enforce zfs's scrub) ***");
  print_help_line("");
}

// Only what has left the cache can wipe the medium, or test it.
void write_through(File& file, std::string_view bytes) {
  file.write(bytes);
  file.sync();
  posix_fadvise(file.descriptor(), 0, 0, POSIX_FADV_DONTNEED);
  file.close();
}

// Such as "zchunk_00012_$0123456789ABCDEF0123456789ABCDEF".
bool is_chunk_name(std::string_view name) {
  constexpr std::string_view kStart = "zchunk_";
  constexpr size_t kNumberDigits = 5, kDigestDigits = 32;
  const auto all_of = [&](size_t from, size_t count, auto is_wanted) {
    return std::all_of(name.begin() + from, name.begin() + from + count, is_wanted);
  };
  const size_t digest = kStart.size() + kNumberDigits + 2;
  return name.size() == digest + kDigestDigits && name.starts_with(kStart) &&
         all_of(kStart.size(), kNumberDigits, is_digit) && name.substr(digest - 2, 2) == "_$" &&
         all_of(digest, kDigestDigits, [](char c) { return is_digit(c) || (c >= 'A' && c <= 'F'); });
}

// The chunk files and the folders that this run made, which go with a stop, a failure or the run's end, unless kept.
// They are reached through the work folder as it was made, never through a link.
class FillFiles {
 public:
  FillFiles() = default;
  ~FillFiles() { remove_all(); }
  FillFiles(const FillFiles&) = delete;
  FillFiles& operator=(const FillFiles&) = delete;

  // Makes the folder and those above it that are missing. False when it is not a folder afterwards.
  bool make_folder(const std::string& folder) {
    const auto hold = hold_off_interrupt();
    std::string leaf;
    // A link of another user on the way is refused before anything is made through it.
    std::ignore = open_own_parent(strip_trailing_slashes(folder), leaf);
    std::vector<std::string> missing;  // deepest first
    for (std::string path = strip_trailing_slashes(folder); !path_exists(path);
         path = strip_trailing_slashes(extract_path(path))) {
      missing.push_back(path);
      if (extract_path(path).empty()) break;
    }
    make_private_dirs(folder);
    const File above = open_own_parent(strip_trailing_slashes(folder), leaf);
    if (!above) return false;
    folder_ = File(openat(above.descriptor(), leaf.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC),
                   strip_trailing_slashes(folder));
    if (!folder_) return false;
    // It removes files from there: one that another user has, or may write in, is theirs.
    if (const auto reason = why_not_own_folder(folder_.status())) throw RefusedFile(folder, *reason);
    note_made_folders(missing);  // otherwise what is there is not this run's
    return true;
  }

  // Those of an earlier run that could not clean up, which had the same names as this run's.
  void remove_leftovers() const {
    const File listing(openat(folder_.descriptor(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC), folder_.path());
    const auto names = listing ? list_folder(listing) : std::nullopt;
    int64_t removed = 0;
    for (const std::string& name : names.value_or(std::vector<std::string>{})) {
      removed += is_chunk_name(name) && unlinkat(folder_.descriptor(), name.c_str(), 0) == 0;
    }
    if (removed > 0) print_message("59851: Removed %" PRId64 " chunk files of an earlier run\n", removed);
  }

  // A new file under a name that nothing else has now. A closed File, with the reason in errno, on failure.
  File create(const std::string& name) {
    const auto hold = hold_off_interrupt();
    unlinkat(folder_.descriptor(), name.c_str(), 0);  // the name is predictable, so it may be a planted link
    File file(openat(folder_.descriptor(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600),
              folder_.path() + '/' + name);
    if (file) files_.push_back(name);
    return file;
  }

  // Keeps them all on the medium.
  void keep() {
    const auto hold = hold_off_interrupt();
    files_.clear();
    made_folders_.clear();
  }

  // The normal end: one after the other, with a progress line. True when all are gone.
  bool remove_in_order() {
    const auto hold = hold_off_interrupt();
    bool all_gone = true;
    for (size_t i = 0; i < files_.size(); ++i) {
      if (unlinkat(folder_.descriptor(), files_[i].c_str(), 0) != 0) {
        print_errno(folder_.path() + '/' + files_[i]);
        all_gone = false;
      }
      print_message("60048: Deleting tempfile %05zu / %05zu\r", i, files_.size() - 1);
    }
    files_.clear();
    remove_folders();
    print_message("\n");
    return all_gone;
  }

 private:
  void remove_all() {
    if (!files_.empty()) {
      int64_t removed = 0;
      for (const std::string& name : files_) removed += unlinkat(folder_.descriptor(), name.c_str(), 0) == 0;
      print_message("\n");
      print_message("59852: Removed %" PRId64 " of the %zu chunk files that this run wrote\n", removed, files_.size());
      files_.clear();
    }
    remove_folders();
  }

  // As they are now, reached from the folder that holds them, so that one swapped for a link later leads nowhere.
  void note_made_folders(const std::vector<std::string>& missing) {
    if (missing.empty()) return;
    const std::string above = extract_path(missing.back());
    made_above_.emplace(above.empty() ? "./" : above, ConfinedFolder::Mounts::kEnter,
                        ConfinedFolder::TopLink::kFollowed);
    for (const std::string& folder : missing) {
      const auto status = made_above_->status(folder);
      if (!status || !S_ISDIR(status->st_mode)) continue;
      made_folders_.push_back({folder, FileStamp::of(*status)});
    }
  }

  // Deepest first; a folder that holds anything else stays.
  void remove_folders() {
    for (const auto& [folder, stamp] : made_folders_)
      (void)made_above_->delete_entry(folder, stamp, ConfinedFolder::Match::kSameFile);
    made_folders_.clear();
  }

  struct MadeFolder {
    std::string path;
    FileStamp stamp;
  };

  File folder_;
  std::optional<ConfinedFolder> made_above_;  // the folder that holds the highest of those this run made
  std::vector<MadeFolder> made_folders_;      // deepest first
  std::vector<std::string> files_;            // in the folder, in the order made
  InterruptGuard guard_{InterruptStage::kTemporaryFiles, [this] { remove_all(); }};
};

class FreeSpaceFill {
 public:
  explicit FreeSpaceFill(std::string work_folder) : work_folder_(std::move(work_folder)) {}

  int run() {
    if (!make_work_folder()) return kStatusError;
    files_.remove_leftovers();
    const int64_t free_bytes = getfreespace(work_folder_);
    if (!has_room(free_bytes)) return kStatusError;
    if (!plan_chunks(free_bytes)) return kStatusWarning;
    if (!write_chunks()) return kStatusError;
    if ((!g_zero || g_verify) && !verify_chunks()) {
      files_.keep();  // for a look at them
      return kStatusError;
    }

    print_message("+OK all OK\n");
    if (!g_force) return files_.remove_in_order() ? kStatusOk : kStatusWarning;
    files_.keep();
    print_message("60046: REMEMBER: temp file in %s\n", work_folder_.c_str());
    return kStatusOk;
  }

 private:
  struct Chunk {
    std::string path;
    std::string digest;
    bool is_complete = true;
  };

  // In milliseconds.
  struct Times {
    int64_t generating = 0;
    int64_t hashing = 0;
    int64_t writing = 0;
  };

  // A link would lead the chunks to another medium.
  bool make_work_folder() {
    if (files_.make_folder(work_folder_)) return true;
    print_message("\n");
    print_message("28599: impossible to makepath %s\n", work_folder_.c_str());
    return false;
  }

  bool has_room(int64_t free_bytes) const {
    print_message("59875: Free space %12s (%s) <<%s>>\n", format_thousands(free_bytes).c_str(),
                  format_size(free_bytes).c_str(), work_folder_.c_str());
    if (g_zero || free_bytes >= kLeastFreeSpace) return true;
    print_message("28607: less than 600.000.000 bytes free on %s\n", work_folder_.c_str());
    return false;
  }

  bool plan_chunks(int64_t free_bytes) {
    const int64_t to_write = free_bytes / 100 * kFillPercent + free_bytes % 100 * kFillPercent / 100;
    print_message("59875: To write   %12s (%s) %d percent\n", format_thousands(to_write).c_str(),
                  format_size(to_write).c_str(), kFillPercent);
    planned_ = std::max<int64_t>(to_write / kChunkSize - 1, g_zero ? 1 : 0);
    if (planned_ == 0) {
      print_message("59892: Abort: there is something strange on free space (2GB+)\n");
      return false;
    }
    print_message("%" PRId64 " chunks of (%s) will be written\n", planned_, format_size(kChunkSize).c_str());
    return true;
  }

  bool write_chunks() {
    engine::Array<uint32_t> buffer;
    try {
      buffer.resize(kChunkSize / sizeof(uint32_t));
    } catch (const std::bad_alloc&) {
      print_message("28628: GURU cannot alloc the buffer\n");
      return false;
    }
    buffer.prefer_huge_pages();

    const int64_t start_ms = now_ms();
    Times total;
    for (int64_t number = 0; number < planned_; ++number) {
      const Times times = write_chunk(number, {buffer.data(), buffer.size()});
      total = {total.generating + times.generating, total.hashing + times.hashing, total.writing + times.writing};
      print_estimate(number, now_ms() - start_ms, times);
      if (!chunks_.back().is_complete) break;
    }
    print_message("59968: Total time %f  rnd %f  hash %f  write %f\n", seconds_since(start_ms),
                  as_seconds(total.generating), as_seconds(total.hashing), as_seconds(total.writing));
    return true;
  }

  Times write_chunk(int64_t number, std::span<uint32_t> words) {
    const std::string_view bytes(reinterpret_cast<const char*>(words.data()), words.size_bytes());
    Chunk& chunk = chunks_.emplace_back();
    Times times;
    if (!g_zero) times.generating = milliseconds_of([&] { fill_pseudorandom(words, number); });
    times.hashing = milliseconds_of([&] { chunk.digest = hash_of_buffer(kHashXxh3, bytes); });
    chunk.path = work_folder_ + format_text("zchunk_%05" PRId64 "_$%s", number, chunk.digest.c_str());
    print_message("%03" PRId64 "%% ", number * 100 / planned_);
    times.writing = milliseconds_of([&] { chunk.is_complete = store(chunk.path, bytes); });
    return times;
  }

  // False when a wipe has used up the space, which is its purpose. Any other failure ends the command.
  bool store(const std::string& path, std::string_view bytes) {
    File file = files_.create(extract_filename(path));
    if (!file) {
      print_message("39540: myfile KO %s\n", path.c_str());
      stop_with_failure();
    }
    try {
      write_through(file, bytes);
      return true;
    } catch (const FileError& error) {
      if (!g_zero || error.error_number() != ENOSPC) throw;
      if (file) fsync(file.descriptor());  // may well find no space either
      return false;
    }
  }

  void print_estimate(int64_t number, int64_t elapsed_ms, const Times& times) const {
    constexpr int64_t kLongestShown = 356'000;
    const int64_t left = number == 0 ? 0 : (elapsed_ms + 1) * (planned_ - number) / number / 1000;
    if (left >= kLongestShown) return;
    const int seconds = static_cast<int>(left);
    print_message("%d:%02d:%02d todo (%10s) rnd (%10s/s) H (%10s/s) W (%10s/s)%c", seconds / 3600, seconds / 60 % 60,
                  seconds % 60, format_size((planned_ - number) * kChunkSize).c_str(),
                  speed_of(kChunkSize, times.generating).c_str(), speed_of(kChunkSize, times.hashing).c_str(),
                  speed_of(kChunkSize, times.writing).c_str(), g_verbose ? '\n' : '\r');
  }

  bool verify_chunks() const {
    print_message("59009: ******* VERIFY\n");
    const int64_t start_ms = now_ms();
    int64_t verified = 0;
    bool all_equal = true;
    for (size_t i = 0; i < chunks_.size() && chunks_[i].is_complete; ++i) {
      print_message("59998: Reading chunk %05zu ", i);
      print_debug3("56279: tamlo_do_hash\n");
      print_debug3("59961: filehash on %s\n", chunks_[i].path.c_str());
      const FileHash hash = filehash(tamlo_do_hash::from_id(kHashXxh3), chunks_[i].path);
      verified += hash.bytes;
      print_message(" (%12s/s) ", speed_of(verified, now_ms() - start_ms).c_str());
      if (hash.digest == chunks_[i].digest) {
        print_message("60020: OK %s%c", hash.digest.c_str(), g_verbose ? '\n' : '\r');
      } else {
        print_message("60023: ERROR\n");
        all_equal = false;
      }
    }
    const int64_t elapsed_ms = now_ms() - start_ms;
    print_message("\n");
    print_message("60028: Verify time %f (%10s) speed (%10s/s)\n", as_seconds(elapsed_ms),
                  format_size(verified).c_str(), speed_of(verified, elapsed_ms).c_str());
    if (!all_equal) print_message("60058: ERROR: SOMETHING WRONG\n");
    return all_equal;
  }

  const std::string work_folder_;
  int64_t planned_ = 0;
  std::vector<Chunk> chunks_;
  FillFiles files_;
};

}  // namespace

int Archiver::fill() {
  if (files.size() != 1) {
    print_message("59839: FILL: exactly one directory\n");
    return kStatusError;
  }
  if (!is_folder_name(files[0])) {
    print_message("59844: FILL: you need to specify a directory, not a file (last bar)\n");
    return kStatusError;
  }
  print_warning();
  if (!confirm_captcha("ok", "Fill (wipe) free space")) return kStatusWarning;
  return FreeSpaceFill(files[0] + "ztempdir/").run();
}
