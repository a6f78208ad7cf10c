/*
 * Compares a file on disk with an archive entry without decompressing anything. The file is read
 * once from front to back, cut at the stored fragment sizes, and each piece is hashed and held
 * against its stored SHA-1, with the CRC-32 and an optional second hash computed on the way. The
 * first difference ends the reading. If the file changed meanwhile, the whole comparison starts
 * afresh, a limited number of times.
 */
#include "archive/file_comparison.h"

#include <fcntl.h>

#include <algorithm>
#include <memory>
#include <optional>

#include "engine/sha1.h"
#include "foundation/console.h"
#include "foundation/filesystem.h"
#include "foundation/numbers.h"
#include "foundation/paths.h"
#include "foundation/progress.h"
#include "hash/crc32.h"
#include "hash/hasher.h"
#include "options/options.h"

namespace {

constexpr int64_t kReadSize = 1 << 18;
constexpr int64_t kSizeWorthProgress = 100'000'000;

// Reads one file against the fragments of its entry.
class FragmentComparer {
 public:
  // The buffer has room for one byte more than the expected size, so for a small file the first
  // read can already show whether it has grown.
  FragmentComparer(File& file, int64_t size, std::string_view hash_type, FileComparison& result)
      : file_(file),
        result_(result),
        capacity_(static_cast<size_t>(std::min(size + 1, kReadSize))),
        buffer_(std::make_unique_for_overwrite<char[]>(capacity_)),
        shows_progress_(!g_noeta && (g_verbose || size > kSizeWorthProgress)) {
    if (shows_progress_) print_message("\n");
    print_debug3("49125: tamlo_do_hash\n");
    if ((g_checksum || g_verify || g_paranoid) && !hash_type.empty() && hash_type != "NONE") {
      hasher_ = tamlo_do_hash::from_name(hash_type);
      hasher_->init();
    }
  }

  void compare(const ArchiveIndex& index, const DT& entry) {
    for (size_t i = 0; i < entry.ptr.size(); ++i) {
      if (shows_progress_) show_progress(static_cast<int>(i * 100 / entry.ptr.size()));
      if (!index.has_fragment(entry.ptr[i]) || !matches(index.ht[entry.ptr[i]])) return;
    }
    // All fragments matched, but the file is equal only if it ends there as well.
    result_.equal = take(1).empty();
    if (result_.equal && hasher_) result_.hexhash = hasher_->finalize();
  }

 private:
  // The next bytes, at most `count`; none at the end of the file.
  std::string_view take(size_t count) {
    // Refilled only once it is used up, so a piece can be shorter than asked for; callers must
    // loop.
    if (unread_.empty()) unread_ = {buffer_.get(), file_.read(buffer_.get(), capacity_)};
    const std::string_view piece = unread_.substr(0, count);
    unread_.remove_prefix(piece.size());
    return piece;
  }

  bool matches(const HT& fragment) {
    if (fragment.usize < 0) return false;
    engine::SHA1 sha1;
    // A fragment may span several buffers, and each piece goes into all the checksums before the
    // next take() can overwrite it.
    for (auto left = static_cast<size_t>(fragment.usize); left > 0;) {
      const std::string_view piece = take(left);
      if (piece.empty()) return false;
      sha1.write(piece);
      result_.crc32 = crc32_update(piece.data(), piece.size(), result_.crc32);
      result_.bytes_read += std::ssize(piece);
      if (hasher_) hasher_->update(piece);
      left -= piece.size();
    }
    return sha1.result() == fragment.sha1;
  }

  void show_progress(int percent) {
    // The caller's division never gets beyond 99: the last of 200 fragments gives 199 * 100 / 200
    // = 99.
    if (percent == 99) percent = 100;
    if (percent == std::exchange(shown_percent_, percent)) return;
    // The added millisecond prevents a division by zero right after the start.
    const int64_t per_second = result_.bytes_read * 1000 / (now_ms() - start_ms_ + 1);
    print_message("51415: SHA1 %03d %% (%12s) @ %12s/s\r", percent, format_size(result_.bytes_read).c_str(),
                  format_size(per_second).c_str());
  }

  File& file_;
  FileComparison& result_;
  const size_t capacity_;
  const std::unique_ptr<char[]> buffer_;
  std::string_view unread_;
  std::optional<tamlo_do_hash> hasher_;
  const bool shows_progress_;
  const int64_t start_ms_ = now_ms();
  int shown_percent_ = 0;
};

}  // namespace

FileComparison compare_file_to_entry(const ArchiveIndex& index, std::string_view stored_name, const DT& entry,
                                     const std::string& path, std::string_view hash_type) {
  FileComparison result;
  if (entry.date == 0 || is_folder_name(stored_name)) {
    // A deleted entry wants nothing at the path, a folder wants something.
    result.equal = path_exists(path) == (entry.date != 0);
    return result;
  }
  // Only the file that was looked at, read once more should it change meanwhile: one that keeps changing differs.
  const std::optional<FileInfo> info = get_file_info(path);
  // A different size settles it without reading.
  if (!info || info->size != entry.size) return result;
  ScannedFile file(path, *info);
  if (!file) return result;
  try {
    for (int reading = 1;; ++reading) {
      // Starts from zero, or the CRC-32 and byte count would run on from the previous reading.
      result = {};
      FragmentComparer(file.file(), entry.size, hash_type, result).compare(index, entry);
      if (file.is_unchanged()) break;
      // A match found while the file was changing does not count, and after the last reading this
      // stands.
      result.equal = false;
      if (reading == ScannedFile::kReadings) break;
      file.rewind();
    }
  } catch (const FileError&) {
    result.equal = false;
  }
  return result;
}

bool has_usable_fragments(const ArchiveIndex& index, const DT& entry) {
  return std::ranges::all_of(entry.ptr, [&](uint32_t id) {
    // A SHA-1 still at its default counts as unknown. An entry without fragments passes.
    return index.has_fragment(id) && index.ht[id].usize >= 0 && index.ht[id].sha1 != HT{}.sha1;
  });
}
