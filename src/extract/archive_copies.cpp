/*
 * Writes three kinds of copy of an archive: a byte-for-byte copy under another key, an index
 * holding the journal, and a repack holding the blocks that a plan needs. Each first checks that
 * the output would not harm the source, and creates its NewArchive after its remaining up-front
 * checks. It then fills the copy and publishes it as the last step that can fail. A repack follows
 * the order of a version: header, data blocks, fragment tables, file records, then the commit with
 * the size of the data.
 */
#include "extract/archive_copies.h"

#include <algorithm>

#include "archive/block_reader.h"
#include "archive/index_file.h"
#include "archive/input_archive.h"
#include "archive/journal_format.h"
#include "archive/journal_reader.h"
#include "archive/new_archive.h"
#include "archive/output_archive.h"
#include "archive/source_guard.h"
#include "engine/error.h"
#include "foundation/console.h"
#include "foundation/filesystem.h"
#include "foundation/numbers.h"
#include "foundation/paths.h"
#include "foundation/progress.h"
#include "foundation/run_end.h"
#include "foundation/work_file.h"

using engine::throw_engine_error;

namespace extract {

namespace {

// Stops the run before anything is written when the output would harm the archive.
void spare_source(const std::string& output, const std::string& archive) {
  if (report_harm_to_source(output, archive)) stop_with_failure();
}

// Draws a new random salt on each call with a key. Without a key the salt is value-initialized,
// just to fill the argument.
engine::Salt salt_for(const std::optional<PasswordKey>& key) { return key ? engine::random_salt() : engine::Salt{}; }

// A count below the one asked for means that the input ended early, which is an error and not a
// shorter copy.
void copy_exactly(InputArchive& in, OutputArchive& out, int64_t count) {
  if (copy_archive_bytes(in, out, count) != count) throw_engine_error("EOF");
}

void stream_copy_with_progress(InputArchive& in, OutputArchive& out) {
  constexpr int64_t kStep = 1 << 20;
  const int64_t start_ms = now_ms();
  while (in.tell() < in.totalsize()) {
    // The last step is cut to what is left: 2,500,000 bytes go as 1,048,576 twice and then
    // 402,848.
    copy_exactly(in, out, std::min(kStep, in.totalsize() - in.tell()));
    if (!g_noeta) print_progress_tenths(in.tell(), in.totalsize(), start_ms);
  }
}

// Returns the plan's blocks in the plan's order, which the data and the fragment tables of the
// copy then share. The checks cover the whole index, so one unsuitable block or version refuses
// the repack even if no chosen file uses it.
std::vector<const Block*> needed_blocks(const Plan& plan) {
  const ArchiveIndex& index = plan.index();
  const auto is_streamed = [](const Version& version) { return version.csize < 0; };
  if (index.ver.size() < 2 || std::ranges::any_of(index.ver, is_streamed))
    throw_engine_error("cannot repack streaming archive");
  if (std::ranges::any_of(index.block, [](const Block& block) { return block.bsize < 1; }))
    throw_engine_error("empty block");
  if (index.lacks_data()) throw_engine_error("cannot repack an index: it holds no data");
  std::vector<const Block*> blocks;
  for (const auto& [block, block_plan] : plan.blocks()) {
    // The plan can have an entry with a null block, which has no bytes to copy.
    if (block != nullptr) blocks.push_back(block);
  }
  return blocks;
}

// Decompresses the block and checks the SHA-1 of each of its fragments. Stops the run when it is damaged.
void verify_block(BlockReader& reader, const Block& block) {
  const std::string damage = find_block_damage(reader, block);
  if (damage.empty()) return;
  print_message("52943: The block at offset %s is damaged (%s): no repack written\n",
                format_thousands(block.offset).c_str(), damage.c_str());
  stop_with_failure();
}

// Returns their size.
int64_t copy_data_blocks(InputArchive& in, OutputArchive& out, const ArchiveIndex& index,
                         const std::vector<const Block*>& blocks) {
  const int64_t start = out.tell();
  int64_t expected = 0;
  BlockReader reader(in, index);
  for (const Block* block : blocks) {
    verify_block(reader, *block);
    // The reader works on the same input, so the position has to be set again after the check and
    // before the raw copy.
    in.seek(block->offset);
    copy_exactly(in, out, block->bsize);
    expected += block->bsize;
  }
  print_message("52938: Data %s ->  %s\n", format_thousands(expected).c_str(),
                format_thousands(out.tell() - start).c_str());
  // Measured at the output, since commit_version gets this size for the data actually written.
  return out.tell() - start;
}

// Writes one 'h' block per data block, in the order of the data. Each is numbered by the block's
// first fragment: a block with start 5 and 3 frags takes ht[5] to ht[7] and gets the number 5.
void write_fragment_tables(OutputArchive& out, const ArchiveIndex& index, const std::vector<const Block*>& blocks) {
  engine::StringBuffer table;
  for (const Block* block : blocks) {
    write_fragment_table(table, static_cast<uint32_t>(block->bsize),
                         std::span(index.ht).subspan(block->start, block->frags));
    write_journal_block(out, {index.ver.back().date, 'h', block->start}, table, "0");
  }
}

void write_records(OutputArchive& out, const Plan& plan, const std::vector<Item>& folders) {
  std::vector<const Item*> items;
  for (const Item& file : plan.files()) items.push_back(&file);
  for (const Item& folder : folders) items.push_back(&folder);
  // Merges files and folders into one order by their stored names, although the records carry the
  // output paths.
  std::ranges::sort(items, {}, [](const Item* item) -> const std::string& { return *item->stored_name; });

  engine::StringBuffer records;
  JournalBlockName name{plan.index().ver.back().date, 'i', 0};
  for (const Item* item : items) {
    // With the hash and CRC-32 that the source holds, so that the copy can be tested and verified as well.
    write_file_record(records, item->output.path, item->entry->date, item->entry->attr, item->entry->ptr,
                      item->entry->extension);
    // Records gather until they exceed kIndexBlockSize, so a block can pass that size by up to its
    // last record. The last item writes out whatever remains; without items no block is written.
    if (records.size() <= kIndexBlockSize && item != items.back()) continue;
    // Counted up before the write, so the first 'i' block has number 1.
    ++name.number;
    write_journal_block(out, name, records, "1");
  }
}

void refuse_damaged_archive() {
  print_message("52945: The archive is damaged: no copy written\n");
  stop_with_failure();
}

// The word after the output's name is easily taken for a file to copy.
void announce_key(const Archiver& archiver) {
  if (archiver.key2) print_message("52947: The copy is encrypted with the password given after its name\n");
}

}  // namespace

int copy_whole_archive(const Archiver& archiver) {
  // A raw copy cannot leave out or rename anything, so options that select or change files are
  // refused.
  const bool selects_names = !archiver.files.empty() || !archiver.to_list.empty() || !archiver.only_list.empty() ||
                             !archiver.not_list.empty() || !archiver.searchfrom.empty() || !archiver.replaceto.empty();
  if (selects_names || g_noattributes || archiver.until != Archiver::kNoVersionLimit || !archiver.method.empty()) {
    throw_engine_error("-repack -all does not allow partial copy");
  }
  // If filling in a part number changes the name, the name is a pattern for several parts.
  if (make_part_name(archiver.archive, 0) != archiver.archive) {
    print_message("32528: so sorry, this seems a multipart archive, abort\n");
    return kStatusError;
  }
  spare_source(archiver.repack, archiver.archive);
  finish_stopped_publication(archiver.archive);
  InputArchive in(archiver.archive);
  check_password(in);
  // A copy of everything vouches for everything: its journal, and every block decoded with each fragment's SHA-1.
  if (!is_whole_archive(archiver.archive, archiver.threads)) refuse_damaged_archive();
  NewArchive copy(archiver.repack, "output file exists", archiver.key2, salt_for(archiver.key2));
  announce_key(archiver);
  // The source is read with g_key and the copy written with key2, so either one alone means that
  // the encryption changes.
  if (g_key || archiver.key2) {
    print_message("51959: Changing password for %s bytes\n\n", format_thousands(in.totalsize()).c_str());
  } else {
    print_message("52946: Copying %s bytes\n\n", format_thousands(in.totalsize()).c_str());
  }
  stream_copy_with_progress(in, copy.out());
  // Closed before publishing; the position is still read afterwards for the summary.
  copy.out().close();
  if (!copy.publish(archiver.threads)) return kStatusError;
  print_message("\n");
  print_message("51965: Source      %19s <<%s>>\n", format_thousands(in.tell()).c_str(), archiver.archive.c_str());
  print_message("51968: Destination %19s <<%s>>\n", format_thousands(copy.out().tell()).c_str(),
                archiver.repack.c_str());
  return kStatusOk;
}

// Needs index_folder to be set, as it is dereferenced unchecked. Returns a status for a failed
// publication, while a damaged journal stops the run.
int copy_index(const Archiver& archiver, const JournalSummary& journal) {
  const std::vector<Version>& versions = archiver.index.ver;
  const std::string& name = *archiver.index_folder;
  if (versions.size() < 2) throw_engine_error("no journaling data");
  spare_source(name, archiver.archive);
  // The index copies the journal's blocks as they are, damaged ones too.
  if (journal.status() != kStatusOk) refuse_damaged_archive();
  InputArchive in(archiver.archive);

  // Unlike the other copies, the index keeps the archive's own key, and its salt is derived from
  // the archive's instead of drawn at random.
  NewArchive copy(name, "index file exists", g_key, in.salt() ? index_salt(*in.salt()) : engine::Salt{});
  copy_journal_to_index(in, versions, journal.end_offset, copy.out());
  copy.out().close();
  if (!copy.publish(archiver.threads)) return kStatusError;
  print_raw(name + " -> " + format_thousands(copy.out().tell()) + "\n");
  return kStatusOk;
}

void repack(const Archiver& archiver, const JournalSummary& journal, const Plan& plan, const std::vector<Item>& folders,
            bool incomplete) {
  spare_source(archiver.repack, archiver.archive);
  // Returns without an error status, before any output is created.
  if (incomplete) {
    print_message("52939: Some of the chosen files cannot be copied whole: no repack written\n");
    return;
  }
  // Goes before NewArchive, so that an unsuitable index is refused while there is no output yet.
  const std::vector<const Block*> blocks = needed_blocks(plan);
  InputArchive in(archiver.archive);
  NewArchive copy(archiver.repack, "repack output exists", archiver.key2, salt_for(archiver.key2));
  announce_key(archiver);
  OutputArchive& out = copy.out();
  const int64_t header_offset = out.tell();
  print_debug2("54482: writejovakheader 1\n");
  // The copy is a single version, dated like the source's last one, as are its 'h' and 'i' blocks.
  out.begin_version(plan.index().ver.back().date, 1);
  const int64_t csize = copy_data_blocks(in, out, plan.index(), blocks);
  write_fragment_tables(out, plan.index(), blocks);
  write_records(out, plan, folders);

  print_raw(archiver.archive + " " + format_thousands(journal.end_offset) + " -> " + archiver.repack + " " +
            format_thousands(out.tell()) + "\n");
  print_message("52151: =============>>>>>>>>>> write C block at %s\n", format_thousands(header_offset).c_str());
  print_debug2("54561: writejovakheader 2\n");
  // The size is known only now, so the version begun above is completed after its blocks and
  // records are written.
  out.commit_version(csize);
  if (!copy.publish(archiver.threads)) stop_with_failure();
}

}  // namespace extract
