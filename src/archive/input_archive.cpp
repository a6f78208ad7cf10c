/*
 * Presents the parts of an archive as one stream of plain bytes and judges from the first bytes of
 * a file whether it is encrypted or goes on with another archive. Opening a stream builds a layout
 * with the end of each part, the salt, the cipher and the keystream places; it stays constant and
 * is shared by copies. A read finds the part that holds the offset, takes what that part can give,
 * decrypts it and moves on to the next.
 */
#include "archive/input_archive.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <string_view>
#include <utility>

#include "archive/journal_format.h"
#include "engine/block_format.h"
#include "engine/error.h"
#include "foundation/console.h"
#include "foundation/filesystem.h"
#include "foundation/numbers.h"
#include "foundation/paths.h"
#include "foundation/run_end.h"
#include "foundation/terminal.h"
#include "options/options.h"

namespace {

// The mask swaps '7' (0x37) and 'z' (0x7A), so a salt that begins with neither is still not
// mistaken for a plain archive once it is turned into that of an index file.
constexpr uint8_t kIndexSaltMask = 0x4D;

File open_part(const std::string& name) {
  File file = File::open_read(name);
  if (!file) fail_to_open_part(name, errno);
  return file;
}

void ask_for_password() {
  print_message("37929: Archive seems encrypted (or corrupted)");
  const std::optional<std::string> password = read_password();
  // Without an answer g_key stays unset, and the archive is read as if it were plain.
  if (password && !password->empty()) g_key = engine::SHA256::of(*password);
}

}  // namespace

InputArchive::InputArchive(const std::string& pattern) : layout_(open_layout(pattern)) {
  if (salt()) offset_ = std::ssize(*salt());
}

// The open file is not taken over: the copy opens its own at its first read, and from then on the
// two positions are independent.
InputArchive::InputArchive(const InputArchive& other) : layout_(other.layout_), offset_(other.offset_) {}

auto InputArchive::open_layout(const std::string& pattern) -> std::shared_ptr<const Layout> {
  auto layout = std::make_shared<Layout>();
  layout->pattern = pattern;
  layout->parts = find_stream_parts(pattern);
  const std::string first_part = make_part_name(pattern, 1);
  if (layout->parts.empty()) fail_to_open_part(first_part, ENOENT);
  int64_t end = 0;
  for (const FileEntry& part : layout->parts) layout->ends.push_back(end += part.size);

  if (!g_key && check_if_password(first_part)) ask_for_password();
  if (g_key) {
    layout->salt = read_salt(first_part);
    if (!layout->salt) engine::throw_engine_error("37992: cannot read salt from " + first_part);
    layout->aes.emplace(engine::derive_key(*g_key, *layout->salt), layout->salt->data());
    layout->places = place_encrypted_parts(layout->parts, *layout->aes);
  }
  return layout;
}

int64_t InputArchive::current_size() const {
  int64_t size = 0;
  for (const FileEntry& part : find_stream_parts(layout_->pattern)) size += part.size;
  return size;
}

int InputArchive::get() { engine::throw_engine_error("get() not implemented"); }

// Each round yields at least one byte, since empty parts are never chosen, so the loop ends.
size_t InputArchive::read(char* bytes, size_t count) {
  size_t done = 0;
  while (done < count && offset_ < totalsize()) done += read_from_one_part(bytes + done, count - done);
  return done;
}

void InputArchive::seek(int64_t offset) {
  if (offset < 0) engine::throw_engine_error("negative archive offset");
  offset_ = offset;
}

// Needs an offset below totalsize(), or there is no end to find. For parts of 100, 0 and 50 bytes
// the ends are 100, 100 and 150: offset 100 finds the third, as the first end above it, and
// becomes byte 0 of that part.
size_t InputArchive::read_from_one_part(char* bytes, size_t count) {
  const auto end = std::ranges::upper_bound(layout_->ends, offset_);
  const auto index = static_cast<size_t>(end - layout_->ends.begin());
  const FileEntry& part = layout_->parts[index];
  if (!file_ || open_part_ != index) {
    file_ = open_part(part.name);
    open_part_ = index;
  }

  count = std::min(count, static_cast<size_t>(*end - offset_));
  const int64_t in_part = offset_ - (*end - part.size);
  // The count was cut to what the part held at opening, so a short read means that it has shrunk
  // since.
  if (file_.read_at(bytes, count, in_part) != count) throw FileError("read", part.name, ENODATA);
  // The keystream position comes from where the part was written, which may differ from `offset_`.
  if (layout_->aes) layout_->aes->xor_keystream(bytes, count, layout_->places.starts[index] + in_part);
  offset_ += static_cast<int64_t>(count);
  return count;
}

bool check_if_password(const std::string& name) {
  print_debug("21026: check_if_password of %s\n", name.c_str());
  if (has_wildcards(name)) {
    print_debug2("21075: wildcard detected, no password check\n");
    return false;
  }
  // A missing or empty file counts as not encrypted, so no password is asked for it.
  if (!fileexists(name)) return false;
  File file = freadopen(name);
  if (!file) {
    print_message("\n");
    print_message("19802: ERR <%s> kind %s\n", name.c_str(), "1");
    stop_with_failure();
  }

  std::array<char, kPlainArchiveHead> start{};
  const size_t length = file.read(start.data(), start.size());
  return length > 0 && !begins_like_a_plain_archive(std::string_view(start.data(), length));
}

bool begins_like_a_plain_archive(std::string_view head) {
  constexpr size_t kMostDamagedBytes = 2;
  if (head.empty()) return false;
  if (head.front() == 'z' || head.front() == '7') return true;
  const std::string marker =
      std::string(engine::block_format::kLocatorTag) + std::string(engine::block_format::kBlockMarker);
  if (head.size() < marker.size()) return false;
  // A head that gets here does not begin with '7', so its first byte already uses up one of the
  // two differences allowed.
  size_t differing = 0;
  for (size_t i = 0; i < marker.size(); ++i) differing += head[i] != marker[i];
  return differing <= kMostDamagedBytes;
}

std::optional<engine::Salt> read_salt(const std::string& name) {
  engine::Salt salt;
  if (open_part(name).read(salt.data(), salt.size()) != salt.size()) return std::nullopt;
  return salt;
}

bool continues_journal(const std::string& name, const std::string& next, uint32_t next_fragment) {
  constexpr size_t kNameAt = 28, kNameSize = 28;
  std::vector<FileEntry> parts = find_parts(name);
  const std::vector<FileEntry> later = find_parts(next);
  if (parts.size() != 1 || later.size() != 1) return false;
  parts.push_back(later.front());
  std::string block(kNameAt + kNameSize, '\0');
  // A file shorter than the 56 bytes wanted leaves a shorter block, which the size check below
  // refuses.
  block.resize(open_part(next).read(block.data(), block.size()));
  if (g_key) {
    // The next part has no salt, and was encrypted where the archive ended then, which a later add has moved.
    const std::optional<engine::Salt> salt = read_salt(name);
    if (!salt) return false;
    const engine::AesCtr aes(engine::derive_key(*g_key, *salt), salt->data());
    // Both parts are placed together, as the place of the second is searched for from the end of
    // the first; the last start is then that of `next`.
    const PartPlaces places = place_encrypted_parts(parts, aes);
    if (!places.unplaced.empty()) return false;
    aes.xor_keystream(block.data(), block.size(), static_cast<uint64_t>(places.starts.back()));
  }
  const std::string start =
      std::string(engine::block_format::kLocatorTag) + std::string(engine::block_format::kBlockMarker);
  if (block.size() < kNameAt + kNameSize || !block.starts_with(start)) return false;
  const std::string_view block_name = std::string_view(block).substr(kNameAt, kNameSize);
  constexpr size_t kTypeAt = 17, kNumberAt = 18;  // behind "jDC" and the date
  if (!looks_like_journal_block_name(block_name) || block_name[kTypeAt] != 'c') return false;
  // An archive of its own begins with fragment 1.
  const int64_t first_fragment = leading_number(block_name.substr(kNumberAt));
  // If `name` would number 500 next, a first fragment of 480 or 500 is accepted, but 501 is not,
  // as 500 would be missing.
  return first_fragment > 1 && std::cmp_less_equal(first_fragment, next_fragment);
}

engine::Salt index_salt(engine::Salt salt) {
  salt[0] ^= kIndexSaltMask;
  return salt;
}
