/*
 * Parses the decoded blocks of a journal into a fragment table and a file table, failing on the
 * first inconsistency. Order matters: h and i blocks are checked against fragments that
 * add_data_block has already registered, so a d block must come before the blocks that refer to
 * it. Fragments are views into the stored blocks, and a file refers to them by id.
 */
#include "refdecoder/journal_contents.h"

#include <algorithm>
#include <utility>

#include "archive/journal_format.h"
#include "foundation/dates.h"
#include "refdecoder/error.h"
#include "refdecoder/utf8.h"

namespace refdecoder {
namespace {

constexpr size_t kWord = 4;
constexpr size_t kSha1Size = 20;
constexpr size_t kHashEntrySize = kSha1Size + kWord;
constexpr size_t kMaxFieldSize = 65535;

}  // namespace

// Takes the fields of an i block's records in turn. `missing` is the failure when the block ends too soon.
class JournalContents::RecordReader {
 public:
  explicit RecordReader(Bytes block) : rest_(block) {}

  bool at_end() const { return rest_.empty(); }

  uint32_t read_word(const char* missing) { return ref_read_u32_le(take(kWord, missing).data()); }

  int64_t read_date() {
    const auto date = static_cast<int64_t>(ref_read_u64_le(take(8, "missing date").data()));
    if (date != 0) check_decimal_date(date);
    return date;
  }

  std::string read_name() {
    // Without a NUL, find returns the end, so the length is all that is left and taking one byte
    // more fails with the right message.
    const size_t length = std::ranges::find(rest_, 0) - rest_.begin();
    const std::string_view name = text_of(take(length + 1, "missing NUL in filename").first(length));
    if (length > kMaxFieldSize) ref_fail("filename size > 65535");
    ref_check_utf8(name);
    return std::string(name);
  }

  // Reads the whole attribute. Only a long one has an extension, behind the attribute word.
  std::string read_extension() {
    constexpr size_t kAttributeWordSize = 8;
    constexpr size_t kLongestPlainAttribute = 50;
    const size_t size = read_word("missing attr size");
    if (size > kMaxFieldSize) ref_fail("attr size > 65535");
    const std::string_view attribute = text_of(take(size, "missing attr"));
    // The first 8 bytes and anything beyond 550 more are dropped: an attribute of 60 bytes gives
    // an extension of 52, one of 600 gives 550. The take above has consumed it whole, so the next
    // field starts in the right place.
    return std::string(size > kLongestPlainAttribute ? attribute.substr(kAttributeWordSize, kMaxExtensionSize) : "");
  }

 private:
  Bytes take(size_t count, const char* missing) {
    if (count > rest_.size()) ref_fail(missing);
    return std::exchange(rest_, rest_.subspan(count)).first(count);
  }

  Bytes rest_;
};

// Reads the block from its end, since only the last words tell where the sizes begin. Fragments of
// 5 and 3 bytes with first id 7 make 24 bytes: 8 of data, the sizes 5 and 3, the id 7 and the
// count 2.
void JournalContents::add_data_block(uint64_t first_id, std::string block) {
  // The block is stored before views of it are taken. A deque does not move its elements when it
  // grows at the end, so views of earlier blocks stay valid, even of strings short enough to live
  // inside the string object.
  Bytes rest = bytes_of(data_blocks_.emplace_back(std::move(block)));
  const auto take_last = [&](size_t count) { return std::exchange(rest, rest.first(rest.size() - count)).last(count); };

  if (rest.size() < 2 * kWord) ref_fail("d block too small");
  const size_t count = ref_read_u32_le(take_last(kWord).data());
  const uint32_t stated_id = ref_read_u32_le(take_last(kWord).data());
  if (stated_id != 0 && stated_id != first_id) ref_fail("missing ID");
  // Dividing the space avoids a multiplication of the unchecked count.
  if (count > rest.size() / kWord) ref_fail("frag list too big");

  const Bytes size_list = take_last(count * kWord);
  const auto size_of = [&](size_t k) { return ref_read_u32_le(&size_list[k * kWord]); };
  // The sum has 64 bits, so 32-bit sizes cannot wrap round to a matching total.
  uint64_t total = 0;
  for (size_t k = 0; k < count; ++k) total += size_of(k);
  if (total != rest.size()) ref_fail("bad frag size list");

  for (size_t k = 0; k < count; ++k) {
    add_fragment(first_id + k, rest.first(size_of(k)));
    rest = rest.subspan(size_of(k));
  }
}

void JournalContents::add_fragment(uint64_t id, Bytes data) {
  if (!fragments_.emplace(id, Fragment{RefSHA1::of(data), data}).second) ref_fail("duplicate frag ID");
  fragment_slots_ = std::max(fragment_slots_, id + 1);
  memory_used_ += kHashEntrySize + data.size();
}

void JournalContents::check_hash_block(uint64_t first_id, Bytes block) const {
  // Two entries make 4 + 2 * 24 = 52 bytes, which leave 4 when divided by 24.
  if (block.size() % kHashEntrySize != kWord) ref_fail("bad h block size");
  for (size_t k = 0; k < block.size() / kHashEntrySize; ++k) {
    const Bytes entry = block.subspan(kWord + k * kHashEntrySize, kHashEntrySize);
    const auto found = fragments_.find(first_id + k);
    if (found == fragments_.end()) ref_fail("no matching d block");
    const auto& [sha1, data] = found->second;
    if (!std::ranges::equal(entry.first(kSha1Size), sha1) || ref_read_u32_le(&entry[kSha1Size]) != data.size()) {
      ref_fail("frag size or hash mismatch");
    }
  }
}

void JournalContents::add_index_block(Bytes block) {
  for (RecordReader record(block); !record.at_end();) {
    File file{.date = record.read_date()};
    std::string name = record.read_name();
    if (file.date != 0) {
      file.extension = record.read_extension();
      file.fragment_ids = read_fragment_ids(record);
    }
    // The name is judged only after the whole record has been read and its fragment ids checked;
    // skipping earlier would leave the reader in the middle of the record.
    if (is_comment_or_vfile_name(name, file.date, /*all=*/0)) {
      ++virtual_names_;
    } else {
      // A later record replaces an earlier one of the same name. A deletion stays in the table
      // with date 0 and no fragments.
      files_.insert_or_assign(std::move(name), std::move(file));
    }
  }
}

std::vector<uint32_t> JournalContents::read_fragment_ids(RecordReader& record) const {
  std::vector<uint32_t> ids;
  for (uint32_t left = record.read_word("missing frag ptr size"); left > 0; --left) {
    const uint32_t id = ids.emplace_back(record.read_word("missing frag ID"));
    if (id == 0 || id >= fragment_slots_) ref_fail("frag ID out of range");
    // Ids may have gaps, so being in range does not prove that a fragment exists. This check is
    // what lets fragment_data look up a file's ids without failing.
    if (!fragments_.contains(id)) ref_fail("missing frag data");
  }
  return ids;
}

}  // namespace refdecoder
