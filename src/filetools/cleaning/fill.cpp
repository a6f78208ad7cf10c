// f: fills the free space of a medium with chunk files, to test it or, with -zero, to wipe it.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <new>

#include "cli/archiver.h"
#include "engine/array.h"
#include "foundation/console.h"
#include "foundation/filesystem.h"
#include "foundation/numbers.h"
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

class FreeSpaceFill {
 public:
  explicit FreeSpaceFill(std::string work_folder) : work_folder_(std::move(work_folder)) {}

  int run() {
    if (!make_work_folder()) return kStatusError;
    const int64_t free_bytes = getfreespace(work_folder_);
    if (!has_room(free_bytes)) return kStatusError;
    if (!plan_chunks(free_bytes)) return kStatusWarning;
    if (!write_chunks()) return kStatusError;
    if ((!g_zero || g_verify) && !verify_chunks()) return kStatusError;

    print_message("+OK all OK\n");
    if (!g_force) return remove_chunks() ? kStatusOk : kStatusWarning;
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
  bool make_work_folder() const {
    make_dirs(work_folder_);
    struct stat status;
    if (lstat(strip_trailing_slashes(work_folder_).c_str(), &status) == 0 && S_ISDIR(status.st_mode)) return true;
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
  static bool store(const std::string& path, std::string_view bytes) {
    unlink(path.c_str());  // the name is predictable, so it may be a planted link
    File file = File::create_exclusive(path);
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

  bool remove_chunks() const {
    bool all_gone = true;
    for (size_t i = 0; i < chunks_.size(); ++i) {
      if (unlink(chunks_[i].path.c_str()) != 0) {
        print_errno(chunks_[i].path);
        all_gone = false;
      }
      print_message("60048: Deleting tempfile %05zu / %05zu\r", i, chunks_.size() - 1);
    }
    rmdir(work_folder_.c_str());  // it stays when it holds anything else
    print_message("\n");
    return all_gone;
  }

  const std::string work_folder_;
  int64_t planned_ = 0;
  std::vector<Chunk> chunks_;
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
