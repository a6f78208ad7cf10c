#include "archive/output_archive.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <tuple>

#include "archive/input_archive.h"
#include "archive/parts.h"
#include "engine/error.h"
#include "foundation/console.h"
#include "foundation/filesystem.h"
#include "foundation/numbers.h"
#include "foundation/own_files.h"
#include "foundation/paths.h"
#include "foundation/run_end.h"
#include "foundation/text.h"
#include "hash/crc32.h"

namespace {

// Chunks end only where a buffer does, so this also fixes their sizes.
constexpr size_t kBufferSize = 65536;
// Asking the kernel to start writing at this interval leaves little for the commit to wait for.
constexpr int64_t kWritebackInterval = 4 << 20;

// Runs a step on which `bytes` of output depend, and makes their loss known to the end of the run when it `reports`.
template <typename Step>
void account_for(bool reports, size_t bytes, const Step& step) {
  if (!reports) return step();
  try {
    step();
  } catch (const FileError&) {
    print_debug("20277: expected bytes != written (media full?)  %s vs  %s\n", format_thousands(bytes).c_str(), "0");
    count_written_bytes(static_cast<int64_t>(bytes), 0);
    throw;
  }
}

void sync_and_close(File& file) {
  file.sync();
  file.close();
}

void set_append_mode(const File& file, bool append) {
  const int flags = fcntl(file.descriptor(), F_GETFL);
  if (flags < 0 || fcntl(file.descriptor(), F_SETFL, append ? flags | O_APPEND : flags & ~O_APPEND) != 0)
    throw FileError("append", file.path(), errno);
}

// Enough of the last version to tell it from another one in its place.
constexpr int64_t kComparedTail = 4096;

[[noreturn]] void refuse_commit(const std::string& name, const std::string& fault) {
  engine::throw_engine_error(name + fault + ": another process has changed it, so nothing was committed");
}

bool is_as_found(const FoundPart& part) {
  struct stat now {};
  return stat(part.name.c_str(), &now) == 0 && now.st_size == part.size && is_same_file(now, part.identity);
}

}  // namespace

std::vector<FoundPart> note_parts(const std::vector<FileEntry>& parts) {
  std::vector<FoundPart> found;
  for (const FileEntry& part : parts) {
    FoundPart& noted = found.emplace_back(FoundPart{.name = part.name, .size = part.size});
    if (stat(part.name.c_str(), &noted.identity) != 0 || noted.identity.st_size != part.size)
      refuse_commit(part.name, " is not the part that the journal was read from");
  }
  return found;
}

std::string read_tail(const File& file, int64_t position) {
  std::string tail(static_cast<size_t>(std::min(position, kComparedTail)), '\0');
  if (file.read_at(tail.data(), tail.size(), position - std::ssize(tail)) != tail.size())
    throw FileError("resume", file.path(), ENODATA);
  return tail;
}

void OutputArchive::Rollback::cut_file(const std::string& name, int64_t size) {
  const auto hold = hold_off_interrupt();
  cut_.emplace(name, size);
}

void OutputArchive::Rollback::keep() {
  const auto hold = hold_off_interrupt();
  settled_ = true;
}

void OutputArchive::Rollback::run() {
  const auto hold = hold_off_interrupt();
  if (settled_.exchange(true)) return;
  // From the last one on, so that dying halfway leaves no hole.
  for (auto name = files_.rbegin(); name != files_.rend(); ++name) unlink(name->c_str());
  if (cut_ && truncate(cut_->first.c_str(), cut_->second) != 0) print_os_error("17092", cut_->first);
}

void OutputArchive::Rollback::run_on_interrupt() {
  if (settled_) return;
  run();
  for (const std::string& name : files_) {
    print_message("%s <<%s>>\n", path_exists(name) ? "54767: *CANNOT DELETE*" : "54766: Erased chunk", name.c_str());
  }
}

OutputArchive::OutputArchive(OutputTarget target)
    : target_(std::move(target)),
      buffer_(kBufferSize),
      flushed_offset_(target_.offset + target_.resume_at.value_or(0)),
      first_file_end_(flushed_offset_) {
  const bool writes_salt = target_.key && flushed_offset_ == 0;
  if (counts_only()) {
    if (writes_salt) flushed_offset_ = std::ssize(target_.salt);
    return;
  }
  for (const FoundPart& part : target_.earlier_parts) {
    if (!is_as_found(part)) refuse_commit(part.name, " is not the part that the journal was read from");
  }
  if (target_.key) aes_.emplace(engine::derive_key(*target_.key, target_.salt), target_.salt.data());
  if (target_.own_file) {
    first_file_ = target_.own_file->duplicate();
    set_append_mode(first_file_, true);
  } else if (target_.resume_at) {
    resume(*target_.resume_at);
  } else {
    first_file_ = create(target_.name);
  }
  if (!writes_salt) return;
  archive_fwrite(target_.salt.data(), target_.salt.size());
  if (target_.track_crc32) print_debug3("36002: HEADER  r=%08zu %08X\n", target_.salt.size(), crc32_);
}

File OutputArchive::create(const std::string& name) {
  const auto hold = hold_off_interrupt();
  // A link of another user on the way would lead the new part into a folder of their choosing.
  std::string leaf;
  std::ignore = open_own_parent(name, leaf);
  File file = File::create_exclusive(name, 0600);
  if (!file && errno == EEXIST && flushed_offset_ > 0)
    engine::throw_engine_error("38583: file exists and off > 0 (maybe try to add to chunked?)");
  if (!file) fail_to_open_part(name, errno);
  // Whoever was quicker to lock the new file has taken it over.
  if (!file.try_lock()) throw FileError("lock", name, EBUSY);
  rollback_.remove_file(name);
  set_append_mode(file, true);
  has_unsynced_names_ = true;
  return file;
}

void OutputArchive::resume(int64_t position) {
  first_file_ = File::open(target_.name, O_WRONLY | (target_.append_only ? O_APPEND : 0));
  if (!first_file_) fail_to_open_part(target_.name, errno);
  if (target_.key && target_.offset == 0 && position > 0) {
    const std::optional<engine::Salt> salt = read_salt(target_.name);
    if (!salt) engine::throw_engine_error("38679: cannot read salt");
    if (*salt != target_.salt) engine::throw_engine_error("salt mismatch");
  }

  const int64_t size = first_file_.size();
  if (size < position) throw FileError("resume", target_.name, ENODATA);
  if (size > position) {
    // Stale blocks must be gone for good before a committed c block can point readers into them.
    first_file_.truncate(position);
    first_file_.sync();
  }
  first_file_.seek(position);
  if (target_.cut_back_on_failure) rollback_.cut_file(target_.name, position);
  set_append_mode(first_file_, true);

  const File reader = File::open_read(target_.name);
  if (!reader) throw FileError("open", target_.name, errno);
  resumed_tail_ = read_tail(reader, position);
  if (!target_.found_tail.empty() && resumed_tail_ != target_.found_tail)
    refuse_commit(target_.name, " no longer ends with the version that this add followed");
}

void OutputArchive::put(int byte) {
  const auto value = static_cast<char>(byte);
  write(&value, 1);
}

void OutputArchive::write(const char* bytes, size_t count) {
  if (counts_only()) {
    flushed_offset_ += static_cast<int64_t>(count);
    return;
  }
  while (count > 0) {
    if (buffer_.size() == kBufferSize) flush();
    const size_t piece = std::min(count, kBufferSize - buffer_.size());
    buffer_.write(bytes, piece);
    bytes += piece;
    count -= piece;
  }
}

void OutputArchive::flush() {
  if (buffer_.size() == 0) return;
  print_debug3("38264: flush k1\n");
  if (target_.chunks && chunk_bytes_ > target_.chunks->size) start_next_chunk();
  if (aes_) aes_->xor_keystream(buffer_.bytes(), buffer_.size(), flushed_offset_);
  dump_for_debugging(buffer_.view(), flushed_offset_, "");
  archive_fwrite(buffer_.bytes(), buffer_.size());
  chunk_bytes_ += buffer_.size();
  buffer_.truncate(0);
  print_debug3("38343: flush k8\n");
}

void OutputArchive::archive_fwrite(const void* bytes, size_t count) {
  {
    const auto hold = hold_off_interrupt();
    account_for(reports_loss(), count, [&] { current_file().write(bytes, count); });
  }
  count_written_bytes(static_cast<int64_t>(count), static_cast<int64_t>(count));
  has_unsynced_bytes_ = true;
  const int64_t start = std::exchange(flushed_offset_, flushed_offset_ + static_cast<int64_t>(count));
  if (start / kWritebackInterval != flushed_offset_ / kWritebackInterval)
    sync_file_range(current_file().descriptor(), 0, 0, SYNC_FILE_RANGE_WRITE);
  if (later_chunk_) return;
  first_file_end_ = flushed_offset_;
  if (target_.track_crc32) crc32_ = crc32_update(bytes, count, crc32_);
}

// Under -debug4 every write is also kept as a file of its own in the current folder.
void OutputArchive::dump_for_debugging(std::string_view bytes, int64_t offset, const char* suffix) {
  if (!g_debug4) return;
  const File& file = current_file();
  File dump = File::create_exclusive(format_text("z:\\enc_%04d,%04d_u_%08ld_size_%06zu_%s_at_%08ld%s.bin",
                                                 dump_count_++, file.descriptor(), file.size(), bytes.size(),
                                                 extract_filename(file.path()).c_str(), offset, suffix));
  if (dump) dump.write(bytes);
}

void OutputArchive::start_next_chunk() {
  const OutputTarget::Chunks& chunks = *target_.chunks;
  const int64_t number = chunks.first_number + std::ssize(created_files());
  const int64_t highest = highest_chunk_number(chunks.pattern);
  if (number > highest) {
    print_message("37989: GURU: the number %s cannot be stored in maxpart %s\n", format_thousands(number).c_str(),
                  format_thousands(highest).c_str());
    print_message("37989: maybe you need a longer ? pattern <<%s>>\n", chunks.pattern.c_str());
    stop_with_failure();
  }
  if (later_chunk_) {
    print_debug3("37827: closing __________________________ %d |%s|\n", later_chunk_.descriptor(),
                 later_chunk_.path().c_str());
    closed_chunks_.emplace_back(later_chunk_.path(), static_cast<int64_t>(chunk_bytes_));
    account_for(reports_loss(), chunk_bytes_, [&] { sync_and_close(later_chunk_); });
  }
  const std::string name = make_part_name(chunks.pattern, number);
  print_debug3("37839: the (new) filename %s\n", name.c_str());
  later_chunk_ = create(name);
  print_debug3("37844: file open and ready on fp %d!\n", later_chunk_.descriptor());
  chunk_bytes_ = 0;
}

void OutputArchive::begin_version(int64_t date, uint32_t first_fragment, int64_t csize) {
  version_ = OpenVersion{tell(), date, csize, first_fragment};
  writejovakheader(*this, date, csize, first_fragment);
}

void OutputArchive::commit_version(int64_t csize) {
  if (counts_only()) return;
  sync();
  require_written_length();
  require_same_footing();
  if (csize != version_->csize) account_for(reports_loss(), kCBlockSize, [&] { rewrite_c_block(csize); });
  // Committed: a failure from here on must leave the version, which may well be whole.
  rollback_.keep();
  close();
}

// Before the commit a failure takes back all that the stream wrote: no loss, but a version that was not added, as the
// error says.
bool OutputArchive::reports_loss() const {
  const bool is_taken_back =
      !rollback_.is_settled() && !target_.own_file && (!target_.resume_at || target_.cut_back_on_failure);
  return target_.reports_loss && !is_taken_back;
}

// Another process may have cut a file short, or written to it. A committed c block would then send readers to bytes
// that are gone or are not ours.
void OutputArchive::require_written_length() const {
  const auto require = [](const std::string& name, std::optional<int64_t> size, int64_t length) {
    if (size != length)
      engine::throw_engine_error(name +
                                 " is not the length that this add wrote: another process has changed it, so "
                                 "nothing was committed");
  };
  require(target_.name, first_file_.size(), first_file_end_ - target_.offset);
  for (const auto& [name, length] : closed_chunks_) {
    const std::optional<FileInfo> info = get_file_info(name);
    require(name, info ? std::optional(info->size) : std::nullopt, length);
  }
  if (later_chunk_) require(later_chunk_.path(), later_chunk_.size(), static_cast<int64_t>(chunk_bytes_));
}

// A file that is cut below the bytes that this stream found, and grows again, has the right length but other bytes.
void OutputArchive::require_same_footing() const {
  for (const FoundPart& part : target_.earlier_parts) {
    if (!is_as_found(part)) refuse_commit(part.name, " is not the part that this add followed");
  }
  const File reader = File::open_read(target_.name);
  if (!reader || !is_same_file(reader.status(), first_file_.status()))
    refuse_commit(target_.name, " is no longer the file that this add wrote");
  if (resumed_tail_.empty()) return;
  if (read_tail(reader, *target_.resume_at) != resumed_tail_)
    refuse_commit(target_.name, " no longer ends with the version that this add followed");
}

void OutputArchive::rewrite_c_block(int64_t csize) {
  const auto encode = [this](int64_t size) {
    engine::StringBuffer block;
    writejovakheader(block, version_->date, size, version_->first_fragment);
    if (aes_) aes_->xor_keystream(block.bytes(), block.size(), version_->offset);
    return block;
  };
  const engine::StringBuffer block = encode(csize);
  dump_for_debugging(block.view(), version_->offset, "_due");
  // While O_APPEND is set, a write lands at the end whatever its offset says.
  set_append_mode(first_file_, false);
  const int64_t header_pos = version_->offset - target_.offset;
  print_debug3("64007: out.seek SEEK_SET at header_pos %s\n", format_thousands(header_pos).c_str());
  first_file_.write_at(block.bytes(), block.size(), header_pos);
  has_unsynced_bytes_ = true;

  // A CRC is linear: a change in the middle changes it by the change's own CRC, moved on to the end.
  const engine::StringBuffer replaced = encode(version_->csize);
  const uint32_t block_crc32 = crc32_update(block.bytes(), block.size());
  if (target_.track_crc32) print_debug3("36021: JOVAK r=%08zu %08X\n", block.size(), block_crc32);
  const uint32_t change = block_crc32 ^ crc32_update(replaced.bytes(), block.size());
  crc32_ ^= crc32_combine(change, 0, first_file_end_ - version_->offset - kCBlockSize);
}

void OutputArchive::discard_version() {
  const int64_t start = version_->offset;
  buffer_.truncate(static_cast<size_t>(std::max<int64_t>(start - flushed_offset_, 0)));
  if (start < flushed_offset_) {
    if (first_file_) first_file_.truncate(start - target_.offset);
    flushed_offset_ = start;
  }
  if (start == target_.offset && !target_.resume_at) {
    rollback_.run();
    has_unsynced_names_ = false;
  }
  close();
}

void OutputArchive::sync() {
  if (counts_only()) return;
  flush();
  account_for(reports_loss(), chunk_bytes_, [this] {
    if (std::exchange(has_unsynced_bytes_, false)) {
      if (later_chunk_) later_chunk_.sync();
      first_file_.sync();
    }
    if (std::exchange(has_unsynced_names_, false)) sync_folder(containing_folder(target_.name));
  });
}

void OutputArchive::close() {
  sync();
  account_for(reports_loss(), chunk_bytes_, [this] {
    later_chunk_.close();
    first_file_.close();
  });
  rollback_.keep();
}

int64_t copy_archive_bytes(engine::Reader& in, engine::Writer& out, int64_t count) {
  return engine::stream_copy(in, out, count);
}
