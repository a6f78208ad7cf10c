/*
 * Turns the names, comments and contents of journal blocks into structures and back. Fragment
 * tables and file records are written field by field, and the parsers take the same fields off the
 * front of a view in the same order, so each writer and its parser must change together. Parsed
 * records are views into the block's content, which must outlive them; their accessors decode a
 * field only when asked. The functions at the end take apart the version prefix of a key and
 * recognise the names that add makes up.
 */
#include "archive/journal_format.h"

#include <algorithm>
#include <charconv>

#include "archive/version_comments.h"
#include "engine/compress_block.h"
#include "engine/error.h"
#include "foundation/numbers.h"
#include "foundation/text.h"

using engine::throw_engine_error;

namespace {

constexpr std::string_view kNamePrefix = "jDC";
constexpr size_t kDateDigits = 14;
constexpr size_t kNumberDigits = 10;
// 3 + 14 + 1 + 10 = 28 characters, with the type at index 17 and the number from index 18.
constexpr size_t kBlockNameLength = kNamePrefix.size() + kDateDigits + 1 + kNumberDigits;
constexpr int64_t kLatestDate = 29999999999999;

constexpr size_t kMaxNameLength = 65535;
constexpr size_t kMaxAttributeLength = 65535;
constexpr size_t kAttributeWordSize = 8;
constexpr size_t kShortestExtendedAttribute = 51;

// Nothing unless the text is all digits and the value fits.
template <std::unsigned_integral T>
std::optional<T> parse_digits(std::string_view text) {
  T value = 0;
  // Empty text and signs are errors here, and so is 4294967296 for 32 bits; a stray character
  // behind the digits leaves `end` short of the text's end.
  const auto [end, error] = std::from_chars(text.begin(), text.end(), value);
  if (error != std::errc() || end != text.end()) return std::nullopt;
  return value;
}

void write_fragment_ids(engine::Writer& out, std::span<const uint32_t> ptr) {
  write_little_endian(out, static_cast<uint32_t>(ptr.size()));
  // The ids go out as they lie in memory, and ptr() copies them back the same way.
  if (!ptr.empty()) out.write(reinterpret_cast<const char*>(ptr.data()), ptr.size_bytes());
}

void write_date_and_name(engine::Writer& out, int64_t date, std::string_view name) {
  // Checked before anything is written, so a name that is refused leaves no half record in the
  // block.
  if (name.size() > kMaxNameLength) throw_engine_error("filename too long");
  write_little_endian(out, static_cast<uint64_t>(date));
  out.write(name.data(), name.size());
  out.put(0);
}

}  // namespace

std::string JournalBlockName::text() const {
  return std::string(kNamePrefix) + format_int_min_digits(date, kDateDigits) + type +
         format_int_min_digits(number, kNumberDigits);
}

// Also a name that has run on into its comment, having lost the byte that ends it.
bool looks_like_journal_block_name(std::string_view name) {
  // Exactly 14 digits must follow the prefix, so a type that is itself a digit is refused. The
  // number is taken by its position, whatever comes behind it.
  return name.size() >= kBlockNameLength && name.starts_with(kNamePrefix) &&
         leading_digits(name.substr(kNamePrefix.size())).size() == kDateDigits &&
         parse_digits<uint32_t>(name.substr(kBlockNameLength - kNumberDigits, kNumberDigits));
}

JournalBlockName parse_journal_block_name(std::string_view name) {
  if (name.size() != kBlockNameLength || !name.starts_with(kNamePrefix)) {
    throw_engine_error("bad journaling block name");
  }
  // A date that is not all digits becomes 0, which the range check below refuses.
  const auto date =
      static_cast<int64_t>(parse_digits<uint64_t>(name.substr(kNamePrefix.size(), kDateDigits)).value_or(0));
  if (date < kEarliestVersionDate || date > kLatestDate) throw_engine_error("bad date");
  const auto number = parse_digits<uint32_t>(name.substr(kBlockNameLength - kNumberDigits));
  if (!number) throw_engine_error("bad fragment");
  return {date, name[kNamePrefix.size() + kDateDigits], *number};
}

// A comment that starts with "1234" gives 1234, and one without leading digits gives 0.
uint32_t parse_journal_block_size(std::string_view comment) {
  const std::string_view digits = leading_digits(comment);
  if (digits.empty()) return 0;
  const auto size = parse_digits<uint32_t>(digits);
  if (!size) throw_engine_error("journaling block too big");
  return *size;
}

void write_journal_block(engine::Writer& out, const JournalBlockName& name, engine::StringBuffer& content,
                         std::string_view method) {
  engine::compress_block(content, out, method, name.text(), kJournalMark);
  // The caller fills the same buffer again, and the next block would otherwise repeat this
  // content.
  content.truncate(0);
}

void write_fragment_table(engine::Writer& out, uint32_t bsize, std::span<const HT> fragments) {
  write_little_endian(out, bsize);
  for (const HT& fragment : fragments) {
    out.write(reinterpret_cast<const char*>(fragment.sha1.data()), fragment.sha1.size());
    write_little_endian(out, static_cast<uint32_t>(fragment.usize));
  }
}

FragmentTable parse_fragment_table(std::string_view content) {
  // A table of n fragments takes 4 + 24n bytes: 52 bytes hold two, and 4 hold none. Empty content
  // fails too, so the size field can be read without a further check.
  if (content.size() % kFragmentTableEntrySize != kFragmentTableHeaderSize) throw_engine_error("bad h block size");
  FragmentTable table{engine::load_little_endian<uint32_t>(content.data()),
                      std::vector<HT>(content.size() / kFragmentTableEntrySize)};
  content.remove_prefix(kFragmentTableHeaderSize);
  for (HT& fragment : table.fragments) {
    const size_t taken = content.copy(reinterpret_cast<char*>(fragment.sha1.data()), fragment.sha1.size());
    fragment.usize = static_cast<int32_t>(engine::load_little_endian<uint32_t>(&content[taken]));
    // The stored size is unsigned: from 2147483648 on it turns negative here.
    if (fragment.usize < 0) throw_engine_error("fragment too big");
    content.remove_prefix(kFragmentTableEntrySize);
  }
  return table;
}

void write_file_record(engine::Writer& out, std::string_view name, int64_t date, int64_t attr,
                       std::span<const uint32_t> ptr, const FileChecks* checks) {
  write_date_and_name(out, date, name);
  // Without checks the record gets the plain attribute and no extension.
  if (checks != nullptr) {
    encode_attr_extension(out, attr, *checks, name);
  } else {
    write_plain_attr(out, attr);
  }
  write_fragment_ids(out, ptr);
}

void write_file_record(engine::Writer& out, std::string_view name, int64_t date, int64_t attr,
                       std::span<const uint32_t> ptr, std::string_view extension) {
  write_date_and_name(out, date, name);
  write_extended_attr(out, attr, extension);
  write_fragment_ids(out, ptr);
}

// Date 0 is what marks a deletion, and next() then expects neither attribute nor fragment list
// behind the name.
void write_deletion_record(engine::Writer& out, std::string_view name) { write_date_and_name(out, 0, name); }

int64_t JournalRecord::attr() const {
  // The zeros fill up an attribute shorter than eight bytes: a single byte 0x20 gives 32. Of a
  // longer one only the first eight bytes count.
  char word[kAttributeWordSize] = {};
  attribute.copy(word, sizeof word);
  return static_cast<int64_t>(engine::load_little_endian<uint64_t>(word));
}

std::string_view JournalRecord::extension() const {
  // An attribute of 51 bytes has an extension of 43; one of 50 is treated as having none.
  return attribute.size() >= kShortestExtendedAttribute ? attribute.substr(kAttributeWordSize) : std::string_view();
}

std::vector<uint32_t> JournalRecord::ptr() const {
  // The division leaves no remainder, as take_list() cuts the ids in whole items of four bytes.
  std::vector<uint32_t> ids(fragment_ids.size() / sizeof(uint32_t));
  fragment_ids.copy(reinterpret_cast<char*>(ids.data()), fragment_ids.size());
  return ids;
}

std::optional<JournalRecord> RecordParser::next() {
  JournalRecord record;
  // A record needs at least the zero that ends its name behind the date, so eight bytes or fewer
  // are taken as the end of the block.
  if (rest_.size() <= sizeof record.date) return std::nullopt;
  record.date = static_cast<int64_t>(engine::load_little_endian<uint64_t>(rest_.data()));
  rest_.remove_prefix(sizeof record.date);

  const size_t length = rest_.find('\0');
  // Without a zero byte find() returns npos, which is above the limit as well, so `length + 1`
  // below cannot wrap around.
  if (length > kMaxNameLength) throw_engine_error("filename too long");
  record.name = rest_.substr(0, length);
  rest_.remove_prefix(length + 1);

  if (record.date != 0) {
    // The attribute is counted in bytes, the fragment list in ids of four bytes each.
    record.attribute = take_list(1, kMaxAttributeLength, "missing attr", "attr too long");
    record.fragment_ids = take_list(sizeof(uint32_t), UINT32_MAX, "missing ptr", "ptr list too long");
  }
  return record;
}

// A 32-bit count, then that many items.
std::string_view RecordParser::take_list(size_t item_size, uint32_t max_items, const char* missing,
                                         const char* too_long) {
  if (rest_.size() < sizeof(uint32_t)) throw_engine_error(missing);
  const auto count = engine::load_little_endian<uint32_t>(rest_.data());
  rest_.remove_prefix(sizeof count);
  // A list that runs past the end of the block gets the same message as one above the limit.
  if (count > max_items || count * item_size > rest_.size()) throw_engine_error(too_long);
  const std::string_view items = rest_.substr(0, count * item_size);
  rest_.remove_prefix(items.size());
  return items;
}

// Under -all "0003|$1docs/a" gives version 3 and "docs/a", and "0003/" gives version 3 and an
// empty name. Digits that amount to 0, overflow or have no separator behind them leave the name
// whole. The result points into `name`.
VersionedName split_version_prefix(std::string_view name, uint32_t all) {
  if (all == 0) return {0, name};
  const std::string_view digits = leading_digits(name);
  const std::string_view rest = name.substr(digits.size());
  const uint32_t version = parse_digits<uint32_t>(digits).value_or(0);
  if (version != 0 && rest.starts_with(kVersionSeparator)) return {version, rest.substr(kVersionSeparator.size())};
  if (version != 0 && rest.starts_with('/')) return {version, rest.substr(1)};
  return {0, name};
}

std::string shown_versioned_name(std::string_view name, uint32_t all) {
  const VersionedName split = split_version_prefix(name, all);
  // For "0003|$1docs/a" the prefix is "0003|$1", of which "0003" is kept. A key with '/' is
  // returned as it is.
  const std::string_view prefix = name.substr(0, name.size() - split.plain.size());
  if (split.version == 0 || !prefix.ends_with(kVersionSeparator)) return std::string(name);
  return std::string(prefix.substr(0, prefix.size() - kVersionSeparator.size())) + '|' + std::string(split.plain);
}

bool is_mfile_name(std::string_view name, uint32_t all) {
  return split_version_prefix(name, all).plain == kMemoryFileName;
}

bool is_comment_or_vfile_name(std::string_view name, int64_t date, uint32_t all) {
  const std::string_view plain = split_version_prefix(name, all).plain;
  // The two list names count at any date, while a name that parses as a version comment counts
  // only without a date, so a dated file of that name stays an ordinary file.
  return plain == kFileListName || plain == kHashdeepListName || (date == 0 && parse_version_comment(plain));
}

bool is_virtual_name(std::string_view name, int64_t date, uint32_t all) {
  return is_mfile_name(name, all) || is_comment_or_vfile_name(name, date, all);
}
