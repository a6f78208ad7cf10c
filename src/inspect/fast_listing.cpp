/*
 * Prints the file list that an archive carries as stored data, without building the full index.
 * The last block in the archive's tail leads to a record whose name encodes a ListPointer; from
 * its offsets a small ArchiveIndex is built out of the h blocks, and with that the list is read,
 * hashed and printed. The order matters, since each step relies on the checks of the one before.
 * An unusable pointer ends in an empty result, other failures in a status or an exception. The
 * steps share one InputArchive.
 */
#include "inspect/fast_listing.h"

#include <algorithm>
#include <cinttypes>
#include <functional>
#include <numeric>

#include "archive/block_reader.h"
#include "archive/input_archive.h"
#include "archive/journal_format.h"
#include "engine/block_format.h"
#include "engine/error.h"
#include "foundation/console.h"
#include "foundation/failure.h"
#include "foundation/numbers.h"
#include "foundation/text.h"
#include "hash/hasher.h"
#include "inspect/index_dump.h"

using engine::throw_engine_error;

namespace inspect {
namespace {

// How far from the end the last block may begin and still be found. A smaller archive is searched
// as a whole.
constexpr int64_t kTailSize = 4096;

// The faults that the journal's parsers name, under the numbers that they have here.
std::string numbered(std::string_view fault) {
  // Each entry is a number, a space and the fault's exact text. The search relies on that first
  // space, so a fault must be spelled here just as the parser words it.
  constexpr std::string_view kFaults[] = {"91219: bad journaling block name",
                                          "91227: journaling block too big",
                                          "87991: bad date",
                                          "87994: bad fragment",
                                          "91251: index block requires too much memory",
                                          "91256: bad block size",
                                          "91259: bad checksum",
                                          "88124: filename too long",
                                          "91648: negative block size",
                                          "91650: block starts at fragment 0",
                                          "91652: block start too high",
                                          "91654: unordered frags",
                                          "91656: empty block",
                                          "91658: unordered blocks"};
  // The projection drops everything up to the first space, so "empty block" finds "91656: empty
  // block". A text that is not in the table comes back unchanged.
  const auto found =
      std::ranges::find(kFaults, fault, [](std::string_view text) { return text.substr(text.find(' ') + 1); });
  return std::string(found != std::end(kFaults) ? *found : fault);
}

// Built anew for each segment and handed to the visitor by reference, so a visitor has to copy
// whatever it wants to keep.
struct Segment {
  std::string name_text;
  std::string comment;
  JournalBlockName name;
  engine::StringBuffer content;  // checked; empty unless it is a c, h or i block
};

// Visits every segment from the offset to the end of the archive. False when there is no block.
bool walk_journal(InputArchive& in, int64_t offset, const std::function<void(const Segment&)>& visit) {
  // The decompressor reads from where the archive stands, so the seek comes before the first block
  // is looked for.
  in.seek(offset);
  engine::BlockDecompressor decompressor(&in);
  bool found = false;
  for (double memory = 0; decompressor.find_block(&memory); found = true) {
    uint64_t block_output = 0;  // of the segments before
    for (engine::StringWriter name; decompressor.read_segment_name(&name); name.text.clear()) {
      engine::StringWriter comment;
      decompressor.read_segment_comment(&comment);
      if (!is_journal_comment(comment.text)) throw_engine_error("91294: streaming format detected\n");
      Segment segment{name.text, comment.text, parse_journal_block_name(name.text), engine::StringBuffer()};
      const uint32_t size = parse_journal_block_size(comment.text);
      if (segment.name.holds_index()) {
        // Segments of one block count their output together: after a first segment of 100 bytes,
        // the second is read with 100 as the output that came before it.
        read_index_segment(decompressor, memory, {.size = size, .after = block_output}, segment.content);
        block_output += size;
      } else {
        // The content is not wanted, but the segment still has to be passed to reach the next
        // name.
        decompressor.read_segment_end();
      }
      visit(segment);
    }
  }
  return found;
}

// 0 when no block begins in the tail.
int64_t find_last_block(InputArchive& in) {
  print_verbose("91205: Archive size %21s\n", format_thousands(in.totalsize()).c_str());
  std::string tail(std::min(in.totalsize(), kTailSize), '\0');
  // For an archive of 10,000 bytes the tail starts at 5,904, so a tag found at 3,000 within it
  // gives the offset 8,904.
  const int64_t start = in.totalsize() - std::ssize(tail);
  in.seek(start);
  tail.resize(in.read(tail.data(), tail.size()));
  // Searches backwards, because earlier blocks may also begin within the tail.
  const size_t position = tail.rfind(engine::block_format::kLocatorTag);
  return position == std::string::npos ? 0 : start + static_cast<int64_t>(position);
}

// Nothing, after a message, unless only sound i blocks follow the offset.
std::optional<std::string> read_last_record_name(InputArchive& in, int64_t offset) {
  // Each record overwrites the name, so the last one of the last i block remains. It stays empty
  // if the blocks hold no records, which decode_list_pointer turns down.
  std::string last_name;
  const auto remember_last_name = [&](const Segment& segment) {
    print_verbose("91174: thefilename <<%s>>\n", segment.name_text.c_str());
    if (segment.name.type != 'i') {
      print_message("91289: Skipping %s %s\n", segment.name_text.c_str(), segment.comment.c_str());
      // Thrown through walk_journal and caught below, so a block of another type ends the walk
      // with a message and no name.
      throw_engine_error("91290: Unexpected journaling block, I want i");
    }
    RecordParser records(segment.content.view());
    while (const std::optional<JournalRecord> record = records.next()) last_name = record->name;
  };
  try {
    if (walk_journal(in, offset, remember_last_name)) return last_name;
  } catch (const std::exception& error) {
    print_message("91303: Skipping block at %" PRId64 ": %s\n", offset, numbered(failure_text(error)).c_str());
    return std::nullopt;
  }
  // Stands outside the try block, so that finding no block at all reaches the caller as an
  // exception and not as an empty result.
  throw_engine_error("91309: archive contains no data");
}

// The fields of the record, in their order. One that is absent or out of range is 0.
struct ListPointer {
  int64_t thepointer = 0;  // of the list's first d block
  int64_t thesize = 0;
  int64_t offset_h = 0;  // of its first h block
  int64_t fragstart = 0;
  int64_t fragend = 0;  // one past its last fragment
  int64_t theversion = 0;
  std::string hash;
  std::string tag;
};

// Splits at each '|'. The view shrinks with every field taken, and what is left after the seventh
// becomes the tag, including further separators.
ListPointer parse_list_pointer(std::string_view fields) {
  const auto next_text = [&fields] {
    const std::string_view field = fields.substr(0, fields.find('|'));
    // Also drops the separator, if there is one. From "12|34" the first call removes three
    // characters, the second only the two that are left; later calls get empty text.
    fields.remove_prefix(std::min(field.size() + 1, fields.size()));
    return field;
  };
  const auto next_number = [&next_text] { return leading_number(keep_digits(next_text())); };
  // Initializers in braces are evaluated from left to right, so each call takes the next field.
  // The order here has to match both the record and the members of ListPointer.
  return {next_number(),
          next_number(),
          next_number(),
          next_number(),
          next_number(),
          next_number(),
          replace_first(next_text(), "XXHASH:", ""),
          std::string(fields)};
}

void print_list_pointer(const ListPointer& pointer) {
  print_verbose("91336: thepointer    %21s (start of data blocks)\n", format_thousands(pointer.thepointer).c_str());
  print_verbose("91336: offset_h      %21s (start of hash blocks)\n", format_thousands(pointer.offset_h).c_str());
  print_verbose("91336: fragstart     %21s (first monotonic fragment)\n", format_thousands(pointer.fragstart).c_str());
  print_verbose("91336: fragend       %21s (last  monotonic fragment)\n", format_thousands(pointer.fragend).c_str());
  print_verbose("91337: thesize       %21s (total bytes)\n", format_thousands(pointer.thesize).c_str());
  print_verbose("91338: theversion    %21s (just for infos)\n", format_thousands(pointer.theversion).c_str());
  print_verbose("91339: tag   |%s|\n", pointer.tag.c_str());
  print_verbose("91340: hash  |%s|\n", pointer.hash.c_str());
}

// Null when no field is missing.
const char* objection_to(const ListPointer& pointer) {
  if (pointer.thepointer == 0) return "91306: strange thepointer";
  if (pointer.offset_h == 0) return "91423: strange thepointer_h";
  if (pointer.fragstart == 0) return "91429: strange fragstart";
  // The end is exclusive: 10 and 15 name the five fragments 10 to 14, and equal numbers name none.
  // This also catches an absent fragend, which is 0.
  if (pointer.fragend <= pointer.fragstart) return "91435: strange fragend";
  if (pointer.thesize == 0) return "91441: strange thesize";
  if (pointer.theversion == 0) return "91447: strange theversion";
  return pointer.hash.empty() ? "91453: strange sthehash" : nullptr;
}

// Null when the h blocks describe the fragments that the pointer names.
const char* objection_to(const ListPointer& pointer, const ArchiveIndex& index) {
  // Comes first because it bounds the loop below: the highest id used as an index is fragend - 1.
  if (pointer.fragend > std::ssize(index.ht)) return "91435: strange fragend";
  int64_t size = 0;
  for (int64_t id = pointer.fragstart; id < pointer.fragend; ++id) {
    if (index.ht[id].usize < 0) return "91429: strange fragstart";
    size += index.ht[id].usize;
  }
  // The fragments must add up to exactly the size in the pointer, since read_list gives that size
  // to the file it makes up.
  return size != pointer.thesize ? "91441: strange thesize" : nullptr;
}

// The returned nullopt converts to an optional of any type, so both the pointer's decoder and
// listfast can give up through this.
std::nullopt_t give_up(const char* reason) {
  print_message("%s\n", reason);
  return std::nullopt;
}

std::optional<ListPointer> decode_list_pointer(const std::string& record_name) {
  if (record_name.empty()) return give_up("91543: iname not founded");
  print_verbose("91543: encoded string |%s|\n", record_name.c_str());
  if (!record_name.starts_with(kFileListPointer)) return give_up("91546: cannot find filelistpointer");
  const ListPointer pointer = parse_list_pointer(std::string_view(record_name).substr(kFileListPointer.size()));
  // Printed before it is judged, so that verbose output also shows a pointer that is then refused.
  print_list_pointer(pointer);
  if (const char* objection = objection_to(pointer)) return give_up(objection);
  return pointer;
}

// An index of nothing but the list's fragments and blocks.
ArchiveIndex read_fragment_tables(InputArchive& in, const ListPointer& pointer) {
  if (g_verbose) print_separator('+');
  print_verbose("91444: Going for the h blocks @ %s\n", format_thousands(pointer.offset_h).c_str());
  if (g_verbose) print_separator('-');
  ArchiveIndex index;
  // The h blocks do not say here where their data lies. It is counted up from the list's first d
  // block, each table moving the offset on for the next, so the h blocks must be taken in archive
  // order.
  int64_t data_offset = std::min(pointer.thepointer, in.totalsize());
  const auto take_fragment_table = [&](const Segment& segment) {
    if (segment.name.type != 'h') return;
    print_debug3("91570: h block %s\n", segment.name_text.c_str());
    data_offset += add_fragment_table(index, segment.name.number, segment.content.view(), data_offset);
  };
  try {
    // Finding no block is accepted only when the pointer names a place at or beyond the end. The
    // index then has no fragments added to it, and objection_to is left to judge that.
    if (walk_journal(in, pointer.offset_h, take_fragment_table) || pointer.offset_h >= in.totalsize()) return index;
  } catch (const std::runtime_error& error) {
    throw_engine_error(std::string("91588: GURU Skipping block: ") + error.what());
  }
  throw_engine_error("91592: archive contains no data");
}

void check_blocks(const ArchiveIndex& index) {
  if (g_debug3) print_separator('$');
  // Dumped before the check, so that a faulty block list can still be seen when the check throws.
  if (g_debug3) dump_blocks(index);
  if (g_debug3) print_separator('L');
  if (const char* fault = find_block_list_fault(index)) throw_engine_error(numbered(fault));
}

// A null file dumps the blocks without relating them to a file.
void trace_blocks(const char* heading, const ArchiveIndex& index, const DTMap::value_type* file) {
  if (!g_debug3) return;
  print_separator('M');
  print_message("%s\n", heading);
  dump_blocks(index, file);
}

// Makes up a file record for the list, which has none in this index, and reads it like a stored
// file. Both forms of objection_to must have passed before: they ensure that there is at least one
// fragment and that every id lies within the table.
std::string read_list(const InputArchive& in, const ArchiveIndex& index, const ListPointer& pointer, uint32_t threads) {
  DTMap::value_type file(kMemoryFileName, DT{});
  file.second.size = pointer.thesize;
  file.second.ptr.resize(pointer.fragend - pointer.fragstart);
  // The list's fragments are consecutive, so the two bounds are enough to rebuild them: 10 and 15
  // give 10, 11, 12, 13 and 14.
  std::iota(file.second.ptr.begin(), file.second.ptr.end(), static_cast<uint32_t>(pointer.fragstart));

  check_blocks(index);
  trace_blocks("91777: block decoder prima lavoro", index, nullptr);
  trace_blocks("91389: block decoder after work", index, &file);
  print_message("91720: extracting %s with %u thread\n", format_thousands(pointer.thesize).c_str(), threads);
  return read_stored_file(in, index, file.second);
}

// The list has a line for each file, so it cannot tell a newline in a name from the end of a line; the other control
// characters of a name show as they do elsewhere.
void print_list(std::string_view list) {
  NamingText text;
  for (size_t begin = 0; begin < list.size();) {
    const size_t end = std::min(list.find('\n', begin), list.size());
    text.add_name(list.substr(begin, end - begin));
    // Adds a newline only where the list has one, so a last line without it is kept as it is.
    if (end < list.size()) text += "\n";
    begin = end + 1;
  }
  text.print();
}

// Compares the hash before printing, so that nothing of a list that differs from its pointer is
// shown.
int print_checked_list(const std::string& list, const ListPointer& pointer) {
  const std::string hash = format_hex64(xxh64_of_buffer(list.data(), list.size()));
  // The hashes are compared as text, so the one in the record must have the same letter case and
  // padding as format_hex64 produces.
  if (hash != pointer.hash) {
    print_message("91755: checksum by file %s\n", hash.c_str());
    print_message("91856: checksum expecte %s\n", pointer.hash.c_str());
    return kStatusError;
  }
  print_list(list);
  print_message("\n");
  print_message("91780: Fast file list for version %s\n", format_thousands(pointer.theversion).c_str());
  return kStatusOk;
}

// Reads the full index in place of the fast path and ends the program with the journal's status,
// so listfast does not go on after it.
[[noreturn]] void dump_whole_index(Archiver& archiver) {
  print_message("93572: flagdebug4 in listfast\n");
  const JournalSummary journal = archiver.read_archive();
  print_message("91087: fine readarchive\n");
  dump_blocks(archiver.index);
  dump_ht(archiver.index);
  dump_dt(archiver.index.dt);
  stop_with_status(journal.status());
}

}  // namespace

// An empty result means that the archive has no usable list pointer and that the caller may list
// it another way. A number is the final status. Damage in the h blocks or the block list is
// thrown.
std::optional<int> listfast(Archiver& archiver) {
  if (g_debug4) dump_whole_index(archiver);
  if (find_parts(archiver.archive).empty()) {
    print_message("91171: GURU cannot open <<%s>>\n", archiver.archive.c_str());
    return kStatusError;
  }
  InputArchive in(archiver.archive);
  // Checked before the tail is searched, so that an archive that does not start as expected is
  // reported as a password problem and not as a missing list.
  if (!starts_like_an_archive(in)) throw_engine_error("password incorrect");

  const int64_t last_block = find_last_block(in);
  if (last_block == 0) return give_up("91102: sorry, cannot find the last jovakblock => going to list()");
  print_verbose("91104: The last jovakblock %s\n", format_thousands(last_block).c_str());
  const std::optional<std::string> record_name = read_last_record_name(in, last_block);
  // Unlike a pointer that cannot be used, a last block that cannot be read is an error here and
  // does not lead to the other way of listing.
  if (!record_name) return kStatusError;
  const std::optional<ListPointer> pointer = decode_list_pointer(*record_name);
  if (!pointer) return std::nullopt;

  const ArchiveIndex index = read_fragment_tables(in, *pointer);
  // The second check needs the h blocks, so it can only run now; the first one has already vouched
  // for the offsets used to read them being present.
  if (const char* objection = objection_to(*pointer, index)) return give_up(objection);
  return print_checked_list(read_list(in, index, *pointer, archiver.threads), *pointer);
}

}  // namespace inspect
