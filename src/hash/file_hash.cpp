/*
 * Turns a path into a digest, or into an error text when that fails. After the refusals, a file
 * with a scan record is checked against that record and reread if it changes, while other paths
 * must lead to a regular file. Both ways meet in hash_bytes, which picks between sampling and a
 * full read. Read errors travel as FileError up to filehash, which turns them into a result. The
 * read buffer belongs to the thread, so its content lasts only until that thread's next use of it.
 */
#include "hash/file_hash.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <span>
#include <utility>

#include "foundation/console.h"
#include "foundation/filesystem.h"
#include "foundation/numbers.h"
#include "foundation/paths.h"
#include "foundation/progress.h"
#include "hash/crc32.h"
#include "hash/digest_state.h"
#include "options/options.h"

namespace {

constexpr size_t kPieceSize = 512 * 1024;
constexpr int64_t kQuickSampleSize = 16 * 1024;
// At exactly 64 KiB the samples start at 0, 32 and 48 KiB, so the middle one ends where the tail
// begins. Any smaller size would make them overlap.
constexpr int64_t kQuickThreshold = 4 * kQuickSampleSize;  // smaller files are hashed whole

// One for each thread, so that a million small files cost no million allocations.
std::span<char> read_buffer() {
  struct alignas(64) Buffer {
    char bytes[kPieceSize];
  };
  // The bytes start out uninitialised, so callers may use only what a read has filled.
  thread_local const auto buffer = std::make_unique_for_overwrite<Buffer>();
  return buffer->bytes;
}

FileHash failure(std::string error_text) { return {.error_text = std::move(error_text)}; }

FileHash unopened(const std::string& path) {
  // The flag silences only the console; the result carries the error either way.
  if (!g_ignore) print_naming({path}, "62697: error kind %d opening <<%s>>\n", 1, path.c_str());
  return failure("62697: ERROR OPENING FILE");
}

// Says why there is nothing to hash, and returns the error text; null when there is something.
const char* refusal(int number, const std::string& path) {
  // The type is checked before the path, and nothing here touches the hasher's stream. These
  // messages appear even under g_ignore.
  if (number == tamlo_do_hash::kNoAlgorithm) {
    print_message("62696: GURU EMPTY HASHTYPE\n");
    return "62696: EMPTY HASHTYPE";
  }
  if (number == kHashNone) {
    print_message("62703: NONE HASHER\n");
    return "62703: NONE HASHER";
  }
  if (path.empty()) {
    print_message("62969: error empty filename\n");
    return "62969: ERROR EMPTY FILENAME";
  }
  if (is_folder_name(path) || path == "." || path == "..") {
    print_naming({path}, "62703: cannot hash a folder <<%s>>\n", path.c_str());
    return "62703: CANNOT HASH A FOLDER";
  }
  return nullptr;
}

// QUICK: the XXH64 of the head, the middle and the tail.
FileHash hash_samples(const File& file, int64_t size, HashProgress& progress) {
  const std::pair<int64_t, const char*> samples[] = {{0, "84669: Error reading head"},
                                                     {size / 2, "84698: Error reading mid"},
                                                     {size - kQuickSampleSize, "84706: Error reading tail"}};
  char* const buffer = read_buffer().data();
  size_t filled = 0;
  // The samples are packed one behind the other, and the 48 KiB are hashed as one buffer, so their
  // order is part of the digest.
  for (const auto& [offset, if_short] : samples) {
    // Fewer bytes would shift the later samples and give a digest that cannot be compared, so a
    // short read fails the file.
    if (file.read_at(buffer + filled, kQuickSampleSize, offset) != kQuickSampleSize) {
      print_message("%s\n", if_short);
      return failure(if_short);
    }
    filled += kQuickSampleSize;
  }
  progress.show();
  // Counts the whole size, not the 48 KiB read, so that the progress adds up to a total of file
  // sizes.
  progress.advance(size);
  return {.digest = format_hex64(xxh64_of_buffer(buffer, filled)), .bytes = size};
}

// Files are read, never mapped: a mapping would turn a bad sector or a shrinking file into a fatal signal.
FileHash hash_content(File& file, int number, bool with_crc, HashProgress& progress) {
  // A null state stands for CRC-32: the loop then keeps the checksum itself, and the digest is
  // made from it.
  const std::unique_ptr<DigestState> state = number == kHashCrc32 ? nullptr : make_digest_state(number);
  const std::span<char> buffer = read_buffer();
  FileHash result;
  while (true) {
    const size_t count = file.read(buffer.data(), buffer.size());
    if (state) state->update(buffer.data(), count);
    if (with_crc || !state) result.crc = crc32_update(buffer.data(), count, result.crc);
    result.bytes += static_cast<int64_t>(count);
    progress.advance(static_cast<int64_t>(count));
    // A read that does not fill the buffer marks the end. A file of exactly 512 KiB therefore
    // takes a second read of 0 bytes, and an empty file still yields the digest of no bytes.
    if (count < buffer.size()) break;
    progress.show();
  }
  result.digest = state ? state->finish() : format_hex32(result.crc);
  return result;
}

FileHash hash_bytes(File& file, int64_t expected, int number, bool with_crc, HashProgress& progress) {
  if (g_debug3) {
    print_message("52451: myfilez FILE* is %s\n", format_thousands(file.descriptor()).c_str());
    print_message("52437: hashing lunghezza [prendidimensionefile] %s\n", format_thousands(expected).c_str());
  }
  // Below the threshold QUICK falls through to a plain XXH64 of the whole file.
  if (number == kHashQuick && expected >= kQuickThreshold) return hash_samples(file, expected, progress);

  FileHash result = hash_content(file, number == kHashQuick ? kHashXxh64 : number, with_crc, progress);
  // A size that differs from the expected one is only reported: the result keeps the digest and
  // the count of the bytes that were read.
  if (result.bytes != expected && !g_ignore) {
    // Keeps the line break and the message together when other threads print.
    const auto lock = lock_console();
    print_message("\n");
    print_naming({file.path()}, "62748: *** CORRUPTED FILE DETECTED! expected %s readed %s bytes *** %s\n",
                 format_thousands(expected).c_str(), format_thousands(result.bytes).c_str(), file.path().c_str());
  }
  return result;
}

FileHash hash_open_file(File& file, int number, bool with_crc, HashProgress& progress) {
  // Taken before reading, so that the expected size and the stamp describe the same moment.
  const struct stat opened = file.status();
  FileHash result = hash_bytes(file, opened.st_size, number, with_crc, progress);
  result.stamp = FileStamp::of(opened);
  return result;
}

// A FIFO would block the reader for ever, and a device give bytes for ever: neither is opened, nor hashed.
bool is_special_file(const std::string& path) {
  // A missing path does not count as special, so the open that follows fails and reports it.
  if (!fileexists(path) || is_regular_file(path)) return false;
  if (!g_ignore) print_naming({path}, "62704: not a regular file <<%s>>\n", path.c_str());
  return true;
}

// Should the path have become one meanwhile, the open does not wait for a writer, and the file is refused all the same.
File open_regular_file(const std::string& path) {
  File file = File::open(path, O_RDONLY | O_NONBLOCK);
  if (!file || S_ISREG(file.status().st_mode)) return file;
  // No call has failed here, so errno is set by hand. The empty File then takes the same way as a
  // failed open.
  errno = EINVAL;
  return {};
}

FileHash hash_scanned_file(const tamlo_do_hash& hasher, const std::string& path, const FileInfo& scanned,
                           const ConfinedFolder* folder, HashProgress& progress, bool with_crc) {
  ScannedFile file(path, scanned, folder);
  if (!file) {
    // errno comes from the attempt to open, so nothing that might change it may come between.
    if (ScannedFile::is_replaced(errno)) {
      if (!g_ignore) print_replaced_file("62705", path);
      return {.error_text = "62705: NOT THE SCANNED FILE", .is_replaced = true};
    }
    return unopened(path);
  }
  for (int reading = 1;; ++reading) {
    // Each reading starts a fresh result, so a digest never mixes bytes from two readings. The
    // progress does count the repeated bytes again.
    FileHash result = hash_bytes(file.file(), file.stamp().size, hasher.number(), with_crc, progress);
    result.stamp = file.stamp();
    if (file.is_unchanged()) return result;
    // The last permitted reading is returned with its digest, but flagged, rather than turned into
    // a failure.
    if (reading == ScannedFile::kReadings) {
      if (!g_ignore) print_changed_file("62706", path);
      result.changed_while_read = true;
      return result;
    }
    file.rewind();
  }
}

}  // namespace

void HashProgress::show() const {
  if (g_noeta || start_ms_ <= 0 || total_ <= 0) return;
  // Read once, since other threads may advance the counter between two uses.
  const int64_t done = hashed_bytes_;
  // Rereading or a growing file can push the count past the total, which is then raised to match.
  print_progress_each_second(done, std::max(total_, done), start_ms_);
}

FileHash filehash(const tamlo_do_hash& hasher, const std::string& path, HashProgress* progress, bool with_crc,
                  const FileInfo* scanned, const ConfinedFolder* folder) {
  if (const char* error_text = refusal(hasher.number(), path)) return failure(error_text);
  // Its zero start and total keep show silent, so the functions below need no null check.
  HashProgress unseen(0, 0);
  HashProgress& shown = progress ? *progress : unseen;
  try {
    // This way skips the checks for regular files below, as ScannedFile does its own opening
    // against the record.
    if (scanned != nullptr) return hash_scanned_file(hasher, path, *scanned, folder, shown, with_crc);
    if (is_special_file(path)) return failure("62704: NOT A REGULAR FILE");
    File file = open_regular_file(path);
    if (!file) return unopened(path);
    return hash_open_file(file, hasher.number(), with_crc, shown);
  } catch (const FileError& error) {
    if (!g_ignore) print_message("62698: %s\n", error.what());
    return failure("62698: ERROR READING FILE");
  }
}
