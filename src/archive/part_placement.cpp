#include "archive/part_placement.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>
#include <string>
#include <string_view>

#include "archive/c_block.h"
#include "engine/block_format.h"
#include "engine/key_derivation.h"
#include "foundation/file.h"
#include "foundation/numbers.h"

namespace {

constexpr auto kSaltSize = static_cast<int64_t>(sizeof(engine::Salt));
constexpr size_t kKnownSize = 16;     // every block begins with the locator tag and "zPQ"
constexpr size_t kTypeInCBlock = 45;  // the letter behind "jDC" and the date in its name
constexpr size_t kSizeInCBlock = 70;
constexpr int64_t kSearchStep = int64_t{1} << 20;

using Known = std::array<char, kKnownSize>;

Known block_start() {
  Known bytes{};
  const std::string start =
      std::string(engine::block_format::kLocatorTag) + std::string(engine::block_format::kBlockMarker);
  std::ranges::copy(start, bytes.begin());
  return bytes;
}

class Placer {
 public:
  Placer(const std::vector<FileEntry>& parts, const engine::AesCtr& aes)
      : parts_(parts), aes_(aes), heads_(parts.size()) {}

  PartPlaces place() {
    starts_.assign(1, 0);
    std::vector<size_t> unplaced;
    std::optional<int64_t> data_end = version_data_end(0, kSaltSize);
    for (size_t part = 1; part < parts_.size(); ++part) {
      const int64_t expected = starts_.back() + parts_[part - 1].size;
      starts_.push_back(expected);
      if (parts_[part].size < static_cast<int64_t>(kKnownSize)) continue;
      if (!begins_block(part, 0) && !continues_version(part, data_end)) {
        const std::optional<int64_t> found = find_start(part, std::max(expected, data_end.value_or(0)));
        if (!found) unplaced.push_back(part);
        starts_.back() = found.value_or(expected);
      }
      if (!begins_block(part, 0)) continue;
      if (const std::optional<int64_t> end = version_data_end(part, 0)) data_end = end;
    }
    return {starts_, unplaced};
  }

 private:
  // Reads each part's head once: it holds the first block's start, and the c block of the first part.
  std::string stored(size_t part, int64_t at, size_t count) const {
    constexpr int64_t kHeadSize = kSaltSize + kCBlockSize;
    const bool is_in_head = at + static_cast<int64_t>(count) <= kHeadSize;
    const auto from_head = [&] {
      return heads_[part]->substr(std::min(heads_[part]->size(), static_cast<size_t>(at)), count);
    };
    if (is_in_head && heads_[part]) return from_head();
    const FileEntry& entry = parts_[part];
    File file = File::open_read(entry.name);
    if (!file) throw FileError("open", entry.name, errno);
    std::string bytes(is_in_head ? static_cast<size_t>(kHeadSize) : count, '\0');
    bytes.resize(file.read_at(bytes.data(), bytes.size(), is_in_head ? 0 : at));
    if (!is_in_head) return bytes;
    heads_[part] = std::move(bytes);
    return from_head();
  }

  // The plain bytes at `at` in the part, which begins at keystream offset `start`.
  std::string plain(size_t part, int64_t at, size_t count, int64_t start) const {
    std::string bytes = stored(part, at, count);
    aes_.xor_keystream(bytes.data(), bytes.size(), static_cast<uint64_t>(start + at));
    return bytes;
  }

  bool begins_block(size_t part, int64_t at) const {
    const Known known = block_start();
    return plain(part, at, kKnownSize, starts_[part]) == std::string_view(known.data(), known.size());
  }

  // Where the d blocks of the version whose c block is at `at` in the part end.
  std::optional<int64_t> version_data_end(size_t part, int64_t at) const {
    const std::string block = plain(part, at, static_cast<size_t>(kCBlockSize), starts_[part]);
    if (block.size() != static_cast<size_t>(kCBlockSize) || block[kTypeInCBlock] != 'c') return std::nullopt;
    const auto csize = static_cast<int64_t>(read_u64_le(block.data() + kSizeInCBlock));
    if (csize < 0) return std::nullopt;
    return starts_[part] + at + kCBlockSize + csize;
  }

  // Whether the part goes on with the d blocks of a version that an earlier part began: then they end inside it, with
  // a block behind them, or they fill it.
  bool continues_version(size_t part, std::optional<int64_t> data_end) const {
    const int64_t start = starts_[part];
    if (!data_end || *data_end <= start) return false;
    return *data_end >= start + parts_[part].size - static_cast<int64_t>(kKnownSize) ||
           begins_block(part, *data_end - start);
  }

  bool has_keystream_at(const Known& wanted, int64_t offset) const {
    if (offset < kSaltSize) return false;
    Known keystream{};
    aes_.xor_keystream(keystream.data(), keystream.size(), static_cast<uint64_t>(offset));
    return keystream == wanted;
  }

  // The keystream offset at which the part's first bytes decrypt to a block's, tried first where another part ends,
  // or where one would end that followed the part before, then all around `expected`, and from `lower` on.
  std::optional<int64_t> find_start(size_t part, int64_t lower) const {
    const int64_t expected = starts_[part];
    const std::string head = stored(part, 0, kKnownSize);
    const Known known = block_start();
    Known wanted{};
    for (size_t i = 0; i < kKnownSize; ++i) wanted[i] = static_cast<char>(head[i] ^ known[i]);

    std::vector<int64_t> candidates{lower};
    for (size_t other = 0; other < parts_.size(); ++other) {
      if (other < part) candidates.push_back(starts_[other] + parts_[other].size);
      candidates.push_back(expected + parts_[other].size);
    }
    for (const int64_t candidate : candidates) {
      if (has_keystream_at(wanted, candidate)) return candidate;
    }
    if (const auto found = search(wanted, lower, lower + kPartSearchReach)) return found;
    return search(wanted, std::max(kSaltSize, expected - kPartSearchReach), expected);
  }

  std::optional<int64_t> search(const Known& wanted, int64_t from, int64_t to) const {
    const std::string_view pattern(wanted.data(), wanted.size());
    std::string keystream;
    for (; from < to; from += kSearchStep) {
      keystream.assign(static_cast<size_t>(std::min(kSearchStep, to - from)) + kKnownSize - 1, '\0');
      aes_.xor_keystream(keystream.data(), keystream.size(), static_cast<uint64_t>(from));
      if (const size_t at = keystream.find(pattern); at != std::string::npos) return from + static_cast<int64_t>(at);
    }
    return std::nullopt;
  }

  const std::vector<FileEntry>& parts_;
  const engine::AesCtr& aes_;
  std::vector<int64_t> starts_;
  mutable std::vector<std::optional<std::string>> heads_;  // of each part, once read
};

}  // namespace

PartPlaces place_encrypted_parts(const std::vector<FileEntry>& parts, const engine::AesCtr& aes) {
  return Placer(parts, aes).place();
}
