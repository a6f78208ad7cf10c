#include "refdecoder/structure_check.h"

#include <algorithm>
#include <charconv>
#include <utility>

#include "foundation/console.h"
#include "foundation/dates.h"
#include "foundation/numbers.h"
#include "options/options.h"
#include "refdecoder/error.h"
#include "refdecoder/utf8.h"

namespace refdecoder {
namespace {

constexpr std::string_view kJournalMark = "jDC\x01";
constexpr uint64_t kMaxLabelSize = 65535;
constexpr const char* kStrayBytes = "missing segment or end of block";

// The comment of a journaling segment is its size, a blank and the mark.
uint32_t size_in_comment(std::string_view comment) {
  comment.remove_suffix(std::min(comment.size(), kJournalMark.size() + 1));
  uint32_t size = 0;
  const std::errc error = std::from_chars(comment.begin(), comment.end(), size).ec;
  if (error == std::errc::invalid_argument) ref_fail("missing size in comment");
  if (error == std::errc::result_out_of_range) ref_fail("size in comment > 4294967295");
  return size;
}

uint64_t number_in_name(std::string_view digits, const char* not_digits) {
  uint64_t number = 0;
  if (std::from_chars(digits.begin(), digits.end(), number).ptr != digits.end()) ref_fail(not_digits);
  return number;
}

// The 14 digits of a date in a journaling name.
int64_t date_in_name(std::string_view digits) {
  return static_cast<int64_t>(number_in_name(digits, "non-digit in date"));
}

void check_index_block_memory(const BlockHeader& header) {
  if (memory_needed(header) > kMaxIndexBlockMemory) ref_fail("index block requires too much memory");
}

}  // namespace

void StructureCheck::run() {
  while (find_block()) {
    check_segments();
    if (incomplete_version_) return;
    block_offset_ = input_.count();
  }
  check_end_of_archive();
}

// Within a journal, bytes that belong to no block are a block whose tag is damaged.
bool StructureCheck::find_block() {
  const bool found = blocks_.find_block();
  if (journaling_seen() && blocks_.skipped_bytes()) ref_fail(kStrayBytes);
  return found;
}

void StructureCheck::check_segments() {
  while (!incomplete_version_) {
    RefBuf name(kMaxLabelSize);
    RefBuf comment(kMaxLabelSize);
    if (!blocks_.read_segment_name(name)) return;
    blocks_.read_segment_comment(comment);
    ref_check_utf8(name.contents);

    if (comment.contents.ends_with(kJournalMark)) {
      check_journaling_segment(read_label(name.contents, comment.contents));
    } else {
      check_streaming_segment();
    }
    show_progress();
  }
}

void StructureCheck::check_end_of_archive() {
  if (block_offset_ == 0) ref_fail("archive contains no data");
  check_expected_offset();
  // A version is marked complete only after its h and i blocks, so these have been cut off.
  if (previous_type_ == 'd') ref_fail(kStrayBytes);
}

// The name is "jDC", a 14-digit date, the type and a 10-digit number.
StructureCheck::JournalLabel StructureCheck::read_label(const std::string& name, std::string_view comment) {
  const uint64_t size = size_in_comment(comment);
  if (streaming_seen_) ref_fail("journaling block after streaming block");
  if (name.size() != 28) ref_fail("filename size not 28");
  if (!name.starts_with("jDC")) ref_fail("filename not jDC");
  const char type = name[17];
  if (type != 'c' && type != 'd' && type != 'h' && type != 'i') ref_fail("type not c,d,h,i");
  if (name <= previous_name_ && !is_dated_back(type, name)) ref_fail("filenames out of order");
  // Anything may precede a journal, but not the remains of its own first blocks.
  if (type != 'c' && blocks_.skipped_bytes()) ref_fail(kStrayBytes);
  previous_name_ = name;
  previous_type_ = type;

  std::string date = name.substr(3, 14);
  check_decimal_date(date_in_name(date));
  const uint64_t number = number_in_name(name.substr(18), "non-digit in fragment ID");
  if (number == 0 || number > UINT32_MAX) ref_fail("fragment ID out of range");
  return {type, std::move(date), number, size};
}

// A c block dated before the last version sorts before the blocks of that version, but begins a version of its own,
// as a part of another archive may: that is warned of once the version is known to be complete.
bool StructureCheck::is_dated_back(char type, std::string_view name) const {
  return type == 'c' && name.substr(3, 14) < last_version_date_;
}

void StructureCheck::check_journaling_segment(const JournalLabel& label) {
  if (label.type != 'd') check_index_block_memory(blocks_.header());
  std::string data = decode_journaling_data(label.size);
  if (label.type == 'd') return contents_.add_data_block(label.number, std::move(data));

  check_expected_offset();
  if (label.type == 'c') begin_version(bytes_of(data), label.date);
  if (label.type == 'h') contents_.check_hash_block(label.number, bytes_of(data));
  if (label.type == 'i') contents_.add_index_block(bytes_of(data));
}

void StructureCheck::check_streaming_segment() {
  if (journaling_seen()) ref_fail("streaming block after journaling block");
  streaming_seen_ = true;
  check_checksum(decode_data(nullptr));
}

std::string StructureCheck::decode_journaling_data(uint64_t size) {
  constexpr uint64_t kMostTakenOnTrust = 256 << 20;
  RefBuf data(size);
  data.contents.reserve(std::min(size, kMostTakenOnTrust));
  blocks_.limit_segment_output(size);
  const RefSHA1::Digest computed = decode_data(&data);
  if (data.contents.size() != size) ref_fail("incomplete output");
  check_checksum(computed);
  return std::move(data.contents);
}

RefSHA1::Digest StructureCheck::decode_data(RefWriter* output) {
  RefSHA1 sha1;
  blocks_.set_output(output);
  blocks_.set_sha1(&sha1);
  blocks_.decompress_segment();
  return sha1.result();
}

void StructureCheck::check_checksum(const RefSHA1::Digest& computed) {
  const auto stored = blocks_.read_segment_end();
  if (!stored) return print_message("56131: not checked");
  if (*stored != computed) ref_fail("RefSHA1 mismatch");
}

// A c block holds the size of its version's d blocks, which is negative while the version is being written.
void StructureCheck::begin_version(Bytes c_block, const std::string& date) {
  if (c_block.size() < 8) ref_fail("c block too small");
  const auto csize = static_cast<int64_t>(ref_read_u64_le(c_block.data()));
  csize_total_ += csize;
  if (!g_noeta) print_message("%20s (%20s)\n", format_thousands(csize_total_).c_str(), format_thousands(csize).c_str());

  if (csize < 0) {
    print_message("56164: Incomplete transaction at end of archive (OK)\n");
    incomplete_version_ = true;
  } else {
    expected_offset_ = input_.count() + 1 + csize;  // the c block's end byte is yet to be read
    check_version_date(date);
  }
}

// The digits of dates sort as their numbers do.
void StructureCheck::check_version_date(const std::string& date) {
  ++versions_;
  if (date < last_version_date_) {
    ++backdated_versions_;
    print_message(
        "56165: Version %lld is dated %s, before version %lld of %s: a part of it may come from another "
        "archive\n",
        static_cast<long long>(versions_), format_date(date_in_name(date)).c_str(),
        static_cast<long long>(versions_ - 1), format_date(date_in_name(last_version_date_)).c_str());
  }
  last_version_date_ = date;
}

void StructureCheck::check_expected_offset() {
  const uint64_t expected = std::exchange(expected_offset_, std::nullopt).value_or(block_offset_);
  if (expected == block_offset_) return;
  print_message("56129: Z2:    csize=%1.0f, offset=%1.0f\n", static_cast<double>(expected),
                static_cast<double>(block_offset_));
  ref_fail("csize does not point here");
}

void StructureCheck::show_progress() const {
  const int64_t remaining = 100 - block_offset_ * 100 / (input_.size() + 1);
  print_unflushed("56367: Remaining %3s %% frags %12s (RAM used ~ %15s)\r", format_thousands(remaining).c_str(),
                  format_thousands(contents_.fragment_slots()).c_str(),
                  format_thousands(contents_.memory_used()).c_str());
}

}  // namespace refdecoder
