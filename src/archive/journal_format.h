#pragma once

// The blocks of a journal and what they hold; docs/format.md has the layouts. Parsers throw an engine error on
// anything malformed, and never read beyond their input.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "archive/attr_extension.h"
#include "archive/index.h"
#include "engine/byte_order.h"
#include "engine/streams.h"

// Little-endian fields

template <std::unsigned_integral T>
void write_little_endian(engine::Writer& out, T value) {
  char bytes[sizeof value];
  engine::store_little_endian(bytes, value);
  out.write(bytes, sizeof bytes);
}

// Blocks

// Ends the comment of every journaling segment.
inline constexpr std::string_view kJournalMark = "jDC\x01";
// An -until below this is a version number.
inline constexpr int64_t kEarliestVersionDate = 19000000000000;
// What the model of a c, h or i block may need.
inline constexpr double kMaxIndexBlockMemory = 1.5e9;
// A writer closes an i block once it holds more than this.
inline constexpr size_t kIndexBlockSize = 16000;
inline constexpr size_t kFragmentTableHeaderSize = 4;
inline constexpr size_t kFragmentTableEntrySize = 24;

struct JournalBlockName {
  int64_t date = 0;
  char type = 0;        // 'c', 'd', 'h' or 'i'; parsing accepts any letter
  uint32_t number = 0;  // the first fragment id; for i blocks 1, 2, 3...

  std::string text() const;
  // Whether the block is read into the index, as all but the d blocks are.
  bool holds_index() const { return type == 'c' || type == 'h' || type == 'i'; }
};

constexpr bool is_journal_comment(std::string_view comment) { return comment.ends_with(kJournalMark); }
bool looks_like_journal_block_name(std::string_view name);
JournalBlockName parse_journal_block_name(std::string_view name);
// The decompressed size that a journaling segment announces.
uint32_t parse_journal_block_size(std::string_view comment);

// Compresses `content` into one block with its SHA-1, and empties it. h blocks take method "0", i blocks "1".
void write_journal_block(engine::Writer& out, const JournalBlockName& name, engine::StringBuffer& content,
                         std::string_view method);

// The content of the h block of a d block of `bsize` stored bytes.
void write_fragment_table(engine::Writer& out, uint32_t bsize, std::span<const HT> fragments);

struct FragmentTable {
  uint32_t bsize = 0;
  std::vector<HT> fragments;  // their SHA-1s and sizes
};
FragmentTable parse_fragment_table(std::string_view content);

// The records of an i block

// With `checks` the attribute gets the extension of g_tamlootype. Throws when the name cannot be stored.
void write_file_record(engine::Writer& out, std::string_view name, int64_t date, int64_t attr,
                       std::span<const uint32_t> ptr, const FileChecks* checks = nullptr);
// With the extension of an earlier record, for a file whose content has not changed.
void write_file_record(engine::Writer& out, std::string_view name, int64_t date, int64_t attr,
                       std::span<const uint32_t> ptr, std::string_view extension);
void write_deletion_record(engine::Writer& out, std::string_view name);

// Its views point into the block's content.
struct JournalRecord {
  int64_t date = 0;  // 0: a deletion, which has only a name
  std::string_view name;
  std::string_view attribute;  // the attribute word and the extension
  std::string_view fragment_ids;

  int64_t attr() const;
  // Empty when the attribute is too short to hold one.
  std::string_view extension() const;
  std::vector<uint32_t> ptr() const;
};

class RecordParser {
 public:
  explicit RecordParser(std::string_view content) : rest_(content) {}
  // Nothing at the end of the block.
  std::optional<JournalRecord> next();

 private:
  std::string_view take_list(size_t item_size, uint32_t max_items, const char* missing, const char* too_long);

  std::string_view rest_;
};

// Names

inline constexpr std::string_view kMemoryFileName = "MFILE-memfile";  // the listing of add -fast
inline constexpr std::string_view kFileListName = "VFILE-l-filelist.txt";
inline constexpr std::string_view kHashdeepListName = "VFILE-l-hashdeep.txt";
inline constexpr std::string_view kFileListPointer = "filelistpointer:";  // begins the record that finds the listing
// Under -all, what stands between version and name when the reader is asked for `versioned_names`.
inline constexpr std::string_view kVersionSeparator = "|$1";

// A key of `dt`, which under -all is "0003|$1name" or "0003/name", and "0003/" for the version's own row.
struct VersionedName {
  uint32_t version = 0;  // 0: no prefix
  std::string_view plain;

  bool is_version_row() const { return version != 0 && plain.empty(); }
};
// `all` is the option's value: with 0 no name has a prefix.
VersionedName split_version_prefix(std::string_view name, uint32_t all);
// As listings show a key of `dt`: "0003|name" for "0003|$1name".
std::string shown_versioned_name(std::string_view name, uint32_t all);

// Tests of a key of `dt` for the entries that add makes up. Only a record without a date is a comment.
bool is_mfile_name(std::string_view name, uint32_t all);
bool is_comment_or_vfile_name(std::string_view name, int64_t date, uint32_t all);
bool is_virtual_name(std::string_view name, int64_t date, uint32_t all);
