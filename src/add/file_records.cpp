/*
 * Turns the entries of a plan into records of an index block and compresses the blocks as they
 * fill up. record_changes writes the deletions and then the changed files, while record_note adds
 * bare names; both append to the same open block. Once a block is large enough it goes to the
 * queue under a numbered name, and a new one begins. finish closes the last block, finishes the
 * queue and moves the buffer out, so it has to be the last call. Counts and fragment errors go
 * into the Tally that the caller passed in.
 */
#include "add/file_records.h"

#include "add/batch.h"
#include "archive/journal_format.h"
#include "foundation/console.h"
#include "foundation/numbers.h"
#include "foundation/paths.h"

namespace add {
namespace {

// A file that changed while it was read counts as read, so its record carries the hash and
// fragments of what was actually read.
bool was_read(const Entry& entry) {
  return entry.state == Entry::State::kRead || entry.state == Entry::State::kChangedWhileRead;
}

// An entry without an archived copy counts as changed. A stored attribute of 0 matches whatever
// the file has now. Fragment lists are compared just for entries that were read; the others are
// judged by date, attributes and size.
bool is_unchanged(const Entry& entry) {
  if (entry.archived == nullptr) return false;
  const DT& now = entry.file();
  const DT& then = *entry.archived;
  const auto stored_attr = static_cast<uint32_t>(then.attr);
  return then.date == now.date && (stored_attr == 0 || stored_attr == static_cast<uint32_t>(now.attr)) &&
         then.size == now.size && (!was_read(entry) || then.ptr == now.ptr);
}

void trace_entry(const Entry& entry) {
  const char* name = entry.stored_name().c_str();
  if (!was_read(entry)) return print_debug3("66788: file ignorato   %d %s\n", 0, name);
  if (entry.is_update()) return print_debug3("66791: file aggiornato %d %s\n", 1, name);
  print_debug3("66788: file aggiunto   %d %s\n", 2, name);
}

void announce_generated(const Entry& entry) {
  if (entry.source == Entry::Source::kMemory) print_debug3("61853: MEMFILE FIXING\n");
  if (entry.renamed != kFileListName && entry.renamed != kHashdeepListName) return;
  print_message("\n");
  print_message("65375: We get a VFILE\n");
}

// Zero bytes read is reported as an error even with g_fast, whereas any other difference is a
// warning that g_fast silences.
void report_other_size(const Entry& entry) {
  const std::string expected = format_thousands(entry.file().size);
  if (entry.content.size == 0) {
    print_naming({entry.stored_name()}, "38383: ERROR expected %19s getted 0 bytes  %s\n", expected.c_str(),
                 entry.stored_name().c_str());
    print_debug3("65514: p->second.size       %21s\n", expected.c_str());
    print_debug3("65516: p->second.hashedsize %21s\n", "0");
  } else if (!g_fast) {
    print_naming({entry.stored_name()}, "38385: WARN expected %19s getted %19s for %s\n", expected.c_str(),
                 format_thousands(entry.content.size).c_str(), entry.stored_name().c_str());
  }
}

void trace_hash(const Entry& entry, const FileChecks& checks) {
  if (!g_debug3) return;
  const char* name = entry.stored_name().c_str();
  if (g_tamlootype == kHashCrc32)
    print_message("63735: Mode1: CRC32 by frag <<%08X>> for %s\n", checks.fragments_crc32, name);
  print_message("65499: |%s|: |%s| <<%s>>\n", hash_type_name(g_tamlootype).c_str(), checks.hexhash.c_str(), name);
  print_message("65500: p->second.size       %21s\n", format_thousands(entry.file().size).c_str());
  print_message("65501: p->second.hashedsize %21s\n", format_thousands(entry.content.size).c_str());
}

}  // namespace

// folder_hash_ is the hash of no input at all, made once for all folders. queue_ gets a reference
// to compressed_, so compressed_ must stay declared before it.
FileRecords::FileRecords(int64_t date, size_t threads, Tally& tally)
    : date_(date), tally_(tally), folder_hash_(EntryHasher(g_tamlootype).finish().hash), queue_(compressed_, threads) {}

void FileRecords::record_changes(Plan& plan) {
  for (const std::string* name : plan.removed()) {
    write_deletion_record(block_, *name);
    ++tally_.files_removed;
    close_block_when_full();
  }
  for (Entry& entry : plan.entries()) {
    trace_entry(entry);
    // These entries get no record and are not counted as added.
    if (entry.failed() || entry.file().date == 0 || is_unchanged(entry)) continue;
    record_file(entry);
    ++tally_.files_added;
    close_block_when_full();
  }
}

void FileRecords::record_file(Entry& entry) {
  const DT& file = entry.file();
  // This branch dereferences entry.archived, so a non-folder entry that was not read must have an
  // archived copy. Folders take the full path below and get folder_hash_.
  if (!was_read(entry) && !is_folder_name(entry.path())) {
    // Only the attributes have changed, so what is known of the content still holds.
    write_file_record(block_, entry.stored_name(), file.date, file.attr, entry.archived->ptr,
                      entry.archived->extension);
    return;
  }
  announce_generated(entry);
  const FileChecks checks = checks_of(entry);
  write_file_record(block_, entry.stored_name(), file.date, file.attr, file.ptr, &checks);
}

FileChecks FileRecords::checks_of(const Entry& entry) {
  const DT& file = entry.file();
  FileChecks checks{.hexhash = was_read(entry) ? entry.content.hash : folder_hash_,
                    .filecrc32 = entry.content.crc32,
                    .fragments_crc32 = entry.fragments_crc32,
                    .creationdate = file.creationdate,
                    .isadded = was_read(entry) && !entry.is_update()};
  trace_hash(entry, checks);
  // The CRC-32 put together from the fragments must equal that of the whole content. A difference
  // is reported and remembered in the tally, but the record is still written.
  if (checks_fragment_crcs() && checks.fragments_crc32 != checks.filecrc32) {
    print_naming({entry.stored_name()}, "29604: SOMETHING WRONG ON %s\n", entry.stored_name().c_str());
    tally_.has_wrong_fragments = true;
  }
  const bool has_other_size = entry.content.size != file.size;
  if (has_other_size && !g_vss && !skips_content()) report_other_size(entry);
  // A hash of content that was not read would describe nothing, so the placeholder of the hash
  // type replaces it. With a size of 500, reading 0 bytes gives the placeholder, while reading 400
  // keeps the hash and warns. An empty hash stays empty.
  if (((has_other_size && entry.content.size == 0) || skips_content()) && !checks.hexhash.empty())
    checks.hexhash = find_hash_entry(g_tamlootype)->placeholder();
  return checks;
}

void FileRecords::record_note(const std::string& text) { write_deletion_record(block_, text); }

// Runs after a complete record, so no record is split between blocks and a block may exceed the
// limit by part of its last record.
void FileRecords::close_block_when_full() {
  if (block_.size() > kIndexBlockSize) close_block();
}

void FileRecords::close_block() {
  if (block_.size() == 0) return;
  // The count is raised before use, so the first block is number 1. is_empty relies on this count
  // together with the open block.
  queue_.submit(block_, {"1", JournalBlockName{date_, 'i', ++block_count_}.text(), std::string(kJournalMark)});
}

engine::StringBuffer FileRecords::finish() {
  // The order matters: the last block must be submitted before the queue finishes, and the queue
  // must finish before its output buffer is moved away.
  close_block();
  queue_.finish();
  return std::move(compressed_);
}

}  // namespace add
