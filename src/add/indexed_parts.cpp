/*
 * Compares the parts of an archive on disk with the index kept beside them. The index alone yields
 * the expected name, size and last bytes of each part, and the parts on disk are held against
 * that. bring_index_up_to_parts then copies versions that the index lacks from the parts, while
 * require_parts_as_indexed refuses leftovers and holes. Disagreements end in exceptions. Since the
 * first of the two leaves the caller's ArchiveIndex untouched, that has to be read again after it
 * returns true and before the second is called.
 */
#include "add/indexed_parts.h"

#include <algorithm>
#include <vector>

#include "add/output_checks.h"
#include "archive/index_file.h"
#include "archive/input_archive.h"
#include "archive/journal_reader.h"
#include "archive/parts.h"
#include "engine/error.h"
#include "foundation/console.h"
#include "foundation/file.h"
#include "foundation/numbers.h"
#include "foundation/paths.h"
#include "foundation/text.h"
#include "options/options.h"

namespace add {
namespace {

// A version ends with its i block, which the index holds byte for byte.
constexpr int64_t kComparedTail = 64;

// A part as the index describes it.
struct IndexedPart {
  std::string name;
  int version = 0;
  int64_t start = 0;      // in the stream
  int64_t size = 0;       // the version's index blocks, its d blocks and, for part 1, the salt
  int64_t index_end = 0;  // of the version, in the index
  int64_t tail = 0;       // the bytes before `index_end` that the part ends with too
};

// Element 0 of index.ver is no version, so counting starts at 1. A part's size is the length of
// its version in the index plus the sizes of its d blocks: a version at 1000 to 1400 in the index
// with 5000 bytes of d blocks makes a part of 5400 bytes.
std::vector<IndexedPart> indexed_parts(const std::string& pattern, const ArchiveIndex& index, int64_t index_end) {
  std::vector<IndexedPart> parts;
  int64_t stream_end = 0;
  auto block = index.block.begin();
  for (size_t number = 1; number < index.ver.size(); ++number) {
    const Version& version = index.ver[number];
    const bool is_last = number + 1 == index.ver.size();
    const int64_t end = is_last ? index_end : index.ver[number + 1].offset;
    const uint32_t next_fragment = is_last ? UINT32_MAX : index.ver[number + 1].first_fragment;
    int64_t data = 0;
    // The iterator carries on from version to version, so each block is counted once. This needs
    // index.block sorted by first fragment; the last version takes all the remaining blocks.
    for (; block != index.block.end() && block->start < next_fragment; ++block) data += block->bsize;
    // Version 1 is measured from byte 0, so that a salt in front of it counts towards its part.
    const int64_t start = number == 1 ? 0 : version.offset;
    // The compared tail must not reach back past data_offset, where the part has d blocks that the
    // index lacks. With 300 bytes behind that point 64 are compared, with 20 just those 20, and
    // with none the size alone decides.
    parts.push_back({.name = make_part_name(pattern, static_cast<int64_t>(number)),
                     .version = static_cast<int>(number),
                     .start = stream_end,
                     .size = end - start + data,
                     .index_end = end,
                     .tail = std::clamp<int64_t>(end - version.data_offset, 0, kComparedTail)});
    stream_end += parts.back().size;
  }
  return parts;
}

[[noreturn]] void refuse_foreign_index(const std::string& what, const std::string& index_name) {
  engine::throw_engine_error(what + ": the index " + index_name + " does not describe this archive");
}

// The plain bytes at the end of the part.
std::string part_tail(const IndexedPart& part, const std::optional<engine::Salt>& salt) {
  std::string bytes(static_cast<size_t>(part.tail), '\0');
  File file = File::open_read(part.name);
  if (!file) throw FileError("open", part.name, errno);
  const int64_t position = part.size - part.tail;
  // A short read is an error rather than a mismatch.
  if (file.read_at(bytes.data(), bytes.size(), position) != bytes.size()) throw FileError("read", part.name, ENODATA);
  if (salt) {
    // The keystream runs on across the parts, so its position counts from the start of the stream.
    // For a part that starts at 6400 and has 5400 bytes, a tail of 64 lies at 5336 in the file and
    // at 11736 in the keystream.
    engine::AesCtr(engine::derive_key(*g_key, *salt), salt->data())
        .xor_keystream(bytes.data(), bytes.size(), static_cast<uint64_t>(part.start + position));
  }
  return bytes;
}

std::string index_tail(InputArchive& index_file, const IndexedPart& part) {
  std::string bytes(static_cast<size_t>(part.tail), '\0');
  index_file.seek(part.index_end - part.tail);
  // Cutting the string to what was read makes a truncated index compare as different, instead of
  // comparing filler zeros.
  bytes.resize(index_file.read(bytes.data(), bytes.size()));
  return bytes;
}

void require_same_salt(const std::string& pattern, const std::string& index_name, const engine::Salt& salt) {
  const std::string first = make_part_name(pattern, 1);
  // The first part is the one that holds the salt. When it has been moved away, there is nothing
  // to compare and the check passes.
  if (!fileexists(first) || read_salt(first) == salt) return;
  refuse_foreign_index(first + " has another salt", index_name);
}

void require_as_indexed(const IndexedPart& part, const FileEntry& file, const std::string& index_name,
                        InputArchive& index_file, const std::optional<engine::Salt>& salt) {
  // The size comes first because part_tail computes its position from the expected size, and it
  // spares reading a part that is already known to differ.
  if (file.size != part.size) {
    refuse_foreign_index(
        format_text("%s has %s bytes, where version %d has %s", part.name.c_str(), format_thousands(file.size).c_str(),
                    part.version, format_thousands(part.size).c_str()),
        index_name);
  }
  if (part.tail > 0 && part_tail(part, salt) != index_tail(index_file, part))
    refuse_foreign_index(format_text("%s does not end with version %d", part.name.c_str(), part.version), index_name);
}

// Readers stop at the first missing number, so the new part must not follow one: from the first part on disk on, the
// indexed parts must all be there. Those before it may have been moved away.
void require_no_hole(const std::vector<IndexedPart>& parts, const std::vector<FileEntry>& on_disk) {
  const auto is_on_disk = [&](const IndexedPart& part) {
    return std::ranges::find(on_disk, part.name, &FileEntry::name) != on_disk.end();
  };
  const auto first = std::ranges::find_if(parts, is_on_disk);
  // With parts 1 to 5 in the index and 3 and 5 on disk, the search starts at 3 and finds 4
  // missing. With 3, 4 and 5 on disk it passes. When none of the indexed parts is on disk, both
  // iterators are the end and it passes too.
  const auto missing = std::find_if_not(first, parts.end(), is_on_disk);
  if (missing == parts.end()) return;
  engine::throw_engine_error(format_text("%s of version %d is missing, but %s is not: the new part would follow a hole",
                                         missing->name.c_str(), missing->version, first->name.c_str()));
}

}  // namespace

std::vector<FileEntry> parts_on_disk(const std::string& pattern) {
  return has_wildcards(pattern) ? scan_jolly_candidates(pattern) : find_parts(pattern);
}

namespace {

// Throws unless the parts that the index knows are as it describes them. Returns the names of the others.
std::vector<std::string> unknown_parts(const std::vector<FileEntry>& on_disk, const std::string& pattern,
                                       const std::string& index_name, const ArchiveIndex& index, int64_t index_end) {
  InputArchive index_file(index_name);
  std::optional<engine::Salt> salt;
  // index_salt turns the salt of the index into that of the parts here, and the other way round in
  // index_continuation, so it must be its own inverse.
  if (index_file.salt()) salt = index_salt(*index_file.salt());
  if (salt) require_same_salt(pattern, index_name, *salt);
  const std::vector<IndexedPart> parts = indexed_parts(pattern, index, index_end);
  std::vector<std::string> unknown;
  for (const FileEntry& file : on_disk) {
    const auto part = std::ranges::find(parts, file.name, &IndexedPart::name);
    if (part == parts.end()) {
      unknown.push_back(file.name);
    } else {
      require_as_indexed(*part, file, index_name, index_file, salt);
    }
  }
  return unknown;
}

// Where the index goes on: behind its last version, or from its start when it holds none.
OutputTarget index_continuation(const std::string& pattern, const std::string& index_name, bool has_index,
                                int64_t index_end) {
  OutputTarget target{
      .name = index_name, .key = g_key, .resume_at = has_index ? index_end : 0, .cut_back_on_failure = true};
  if (!g_key) return target;
  // An existing index keeps its own salt, since what it already holds was encrypted with it. A new
  // one derives its salt from that of part 1, which therefore has to be there when a key is set.
  const std::optional<engine::Salt> salt = has_index ? read_salt(index_name) : read_salt(make_part_name(pattern, 1));
  if (!salt) engine::throw_engine_error("cannot read salt");
  target.salt = has_index ? *salt : index_salt(*salt);
  return target;
}

}  // namespace

bool bring_index_up_to_parts(const std::string& pattern, const std::string& index_name, const ArchiveIndex& index,
                             int64_t index_end) {
  const std::vector<FileEntry> on_disk = parts_on_disk(pattern);
  if (on_disk.empty() || !fileexists(index_name)) return false;
  const bool has_index = index.ver.size() > 1;
  // When the index knows every part on disk there is nothing to append, which saves reading the
  // whole archive. An index without versions cannot take this shortcut.
  if (has_index && unknown_parts(on_disk, pattern, index_name, index, index_end).empty()) return false;

  ArchiveIndex parts_index;
  const JournalSummary journal = read_archive(pattern, {.skip_names = true, .quiet = true}, parts_index);
  // The size includes element 0, so it equals the number of the first version that the index
  // lacks: with 3 versions known, it is 4.
  const size_t known = has_index ? index.ver.size() : 1;
  if (parts_index.ver.size() <= known) return false;
  // Damage matters just when something is to be copied, hence after the comparison of the version
  // counts.
  if (journal.skipped_blocks > 0 || journal.has_hole) {
    engine::throw_engine_error(
        format_text("the index %s lacks version %zu, which the parts hold, and they are damaged: "
                    "test them with t, then rebuild the index",
                    index_name.c_str(), known));
  }
  // The versions known to both sides must have the same dates, or the copied ones would continue a
  // different history.
  for (size_t number = 1; number < known; ++number) {
    if (parts_index.ver[number].date != index.ver[number].date)
      refuse_foreign_index(format_text("version %zu of the parts", number), index_name);
  }

  print_message("61471: The last add ended before it updated %s\n", index_name.c_str());
  InputArchive parts(pattern);
  OutputArchive index_file(index_continuation(pattern, index_name, has_index, index_end));
  for (size_t number = known; number < parts_index.ver.size(); ++number) {
    const bool is_last = number + 1 == parts_index.ver.size();
    // A version ends where the next one begins; the last one ends where the journal does.
    const int64_t end = is_last ? journal.end_offset : parts_index.ver[number + 1].offset;
    copy_version_to_index(parts, parts_index.ver[number], end, index_file);
  }
  index_file.close();
  return true;
}

void require_parts_as_indexed(const std::string& pattern, const std::string& index_name, const ArchiveIndex& index,
                              int64_t index_end) {
  const std::vector<FileEntry> on_disk = parts_on_disk(pattern);
  // Without any part on disk there is nothing to contradict the index: all of them may have been
  // moved away.
  if (on_disk.empty()) return;
  if (!fileexists(index_name)) refuse_foreign_index(on_disk.front().name + " exists", index_name);
  const std::vector<std::string> unknown = unknown_parts(on_disk, pattern, index_name, index, index_end);
  // Unknown parts are refused before holes are looked for, so that leftovers are named as such.
  if (!unknown.empty()) refuse_leftovers(unknown);
  require_no_hole(indexed_parts(pattern, index, index_end), on_disk);
}

}  // namespace add
