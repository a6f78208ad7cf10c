/*
 * Writes one journaled version in two phases. The first puts out a header, then the compressed
 * data blocks, then a journal of fragment tables and file records that is gathered in memory. The
 * second, commit, syncs the output and completes the header with the real data size, then gives
 * the same journal to the index if there is one. The commit relies on the size and journal that
 * write leaves in the object, so write must come first.
 */
#include "add/version_writer.h"

#include <malloc.h>

#include <algorithm>
#include <numeric>
#include <span>

#include "add/block_builder.h"
#include "add/deduplicator.h"
#include "add/file_records.h"
#include "add/progress.h"
#include "add/read_ahead.h"
#include "archive/journal_format.h"
#include "foundation/console.h"
#include "foundation/dates.h"
#include "foundation/numbers.h"
#include "foundation/run_end.h"
#include "foundation/text.h"

namespace add {
namespace {

constexpr uint32_t kMaxRecordCompressors = 4;

// At level 1, reading and cutting take about a quarter of the time. Compressors for those cores would only wait for
// them, each with some 85 MiB.
size_t compressor_count(const BlockLimits& limits, size_t threads) {
  // The division rounds down: 8 threads give 6 compressors, while 3 threads give 3, so at least
  // one remains. The method must not be empty.
  return limits.method.front() == '1' ? threads - threads / 4 : threads;
}

// Versions are also selected by date, so their dates must rise.
int64_t next_version_date(const Archiver& archiver) {
  // Needs at least one entry in the version list. An equal date is also moved on, since the
  // comparison is strict.
  const int64_t last = archiver.index.ver.back().lastdate;
  if (last < archiver.version_date) return archiver.version_date;
  // The second is added in Unix time because decimal dates do not carry: 20240131235959 has to
  // become 20240201000000, not 20240131235960.
  const int64_t date = unix_to_decimal_date(decimal_date_to_unix(last) + 1);
  print_message("62808: Warning: adjusting date from %s to %s\n", format_date(archiver.version_date, g_utc).c_str(),
                format_date(date, g_utc).c_str());
  print_message("62810: The last version is dated %s: each version is dated later than the one before\n",
                format_date(last, g_utc).c_str());
  return date;
}

void trace_first_c_block(int64_t csize, uint32_t htsize) {
  if (csize == kUncommittedSize) {
    print_debug3("39431: writeJovakheader -1\n");
    print_debug3("65425: writejovakheader 4\n");
    return;
  }
  print_debug2("39358: append cdatasize %s htsize %s\n", format_thousands(csize).c_str(),
               format_thousands(htsize).c_str());
  print_debug3("65405: writejovakheader 3\n");
}

void trace_data_size(int64_t header_end, int64_t csize) {
  print_debug3("39864: out.tell      %s\n", format_thousands(header_end + csize).c_str());
  print_debug3("39865: header_end    %s\n", format_thousands(header_end).c_str());
  print_debug3("62984: cdatasize     %s\n", format_thousands(csize).c_str());
  print_debug3("62985: thecdatasize  %s\n", format_thousands(csize).c_str());
}

void trace_commit(int64_t header_pos, int64_t csize, uint32_t htsize) {
  const std::string position = format_thousands(header_pos);
  const std::string size = format_thousands(csize);
  const std::string first_id = format_thousands(htsize);
  print_debug3("40036: calculated **** %s %s\n", size.c_str(), first_id.c_str());
  print_debug3("40045: writeJovakHeader last cdata %s htsize %s header_pos %s\n", size.c_str(), first_id.c_str(),
               position.c_str());
  if (g_chunk != 0) print_debug3("63235: fix the jovakheader\n");
  print_debug3("%s header_pos %s cdatasize %s htsize %s\n",
               g_chunk != 0 ? "66510: writejovakheader 7 (finale,chunk)" : "66517: writejovakheader 6 (finale,stand)",
               position.c_str(), size.c_str(), first_id.c_str());
}

void write_buffer(engine::Writer& out, const engine::StringBuffer& buffer) {
  out.write(buffer.view().data(), buffer.size());
}

}  // namespace

// The date and the table size are fixed before any content is stored. The size at this moment is
// therefore the id of the first new fragment, and it goes into the header as such.
VersionWriter::VersionWriter(const VersionJob& job, OutputArchive& out, int64_t announced_csize)
    : job_(job),
      out_(out),
      date_(next_version_date(job.archiver)),
      htsize_(static_cast<uint32_t>(job.archiver.index.ht.size())),
      announced_csize_(announced_csize) {}

void VersionWriter::write() {
  Archiver& archiver = job_.archiver;
  trace_first_c_block(announced_csize_, htsize_);
  out_.begin_version(date_, htsize_, announced_csize_);
  // The data size and the position of the listing are both counted from here.
  header_end_ = out_.tell();

  CompressionQueue queue(out_, compressor_count(job_.limits, archiver.threads));
  DataBlocks blocks;
  store_content(queue, blocks);
  // Waits for the last blocks and returns their compressed sizes, which the fragment tables need.
  blocks.sizes = queue.finish();
  // Only now, when the compressors have given their memory back.
  FileRecords records(date_, std::min(archiver.threads, kMaxRecordCompressors), job_.tally);
  records.record_changes(job_.plan);
  if (!archiver.comment.empty())
    records.record_note(version_comment_name(static_cast<uint32_t>(archiver.index.ver.size()), archiver.comment));
  records.close_block();
  // Taken before the pointer to the listing is added, so that note has no influence on the answer.
  is_empty_ = records.is_empty();

  // Measured when all data and file list blocks of the queue are out but the journal is still in
  // memory, so it covers the data alone.
  csize_ = out_.tell() - header_end_;
  trace_data_size(header_end_, csize_);
  // Also fills journal_, so it must run before the file records are appended: the tables come
  // first in the journal.
  const std::vector<int64_t> table_offsets = write_fragment_tables(blocks);
  if (!g_vesko) clear_progress_line();
  if (blocks.listing_block) {
    print_verbose("63564: -fast enabled, creating index!\n");
    // The pointer holds the place of a fragment table, so it can be made just after the tables
    // have been laid out.
    records.record_note(file_list_pointer(blocks, table_offsets));
  }
  // The journal stays in the object after it is written, because commit copies it to the index.
  write_buffer(journal_, records.finish());
  write_buffer(out_, journal_);
}

void VersionWriter::store_content(CompressionQueue& queue, DataBlocks& blocks) {
  const BlockLimits& limits = job_.limits;
  print_verbose("61416: MAX_FRAGMENT %s (%s)\n", format_thousands(limits.max_fragment).c_str(),
                format_size(limits.max_fragment - 64).c_str());
  // The listing enters the plan before the byte total is taken and the entries are read, so it is
  // stored like other content.
  if (g_fast) listing_ = &job_.plan.add_fast_listing();
  job_.tally.bytes_expected = job_.plan.counts().bytes_to_read;

  std::vector<HT>& ht = job_.archiver.index.ht;
  BlockBuilder builder(limits, date_, ht, queue);
  Deduplicator deduplicator(ht, builder, job_.tally);
  ReadingProgress progress;
  // A thread that waits for standard input could not be stopped after a failure.
  read_in_batches(job_.plan.vf(), limits, g_stdin ? 1 : job_.archiver.threads, [&](const Batch& batch) {
    deduplicator.store(batch);
    progress.show(job_.tally, *batch.fragments.back().entry, deduplicator.entry_bytes(), queue.bytes_written());
  });
  malloc_trim(0);  // or the readers' buffers would lie idle while the last blocks need memory
  // The last block is usually not full, so it has to be closed by hand before the list of first
  // ids is complete.
  builder.close_block();

  blocks.first_ids = builder.block_first_ids();
  // An end mark after the last block, so that block i always covers the ids from entry i up to
  // entry i + 1. First ids 100 and 140 with a table of 175 give blocks of 40 and 35 fragments.
  blocks.first_ids.push_back(static_cast<uint32_t>(ht.size()));
  blocks.listing_block = deduplicator.listing_block();
}

std::vector<int64_t> VersionWriter::write_fragment_tables(const DataBlocks& blocks) {
  const std::span<const HT> ht = job_.archiver.index.ht;
  std::vector<int64_t> offsets;
  engine::StringBuffer table;
  for (size_t i = 0; i < blocks.sizes.size(); ++i) {
    const uint32_t first = blocks.first_ids[i];
    // The journal is not written yet, so a table's place is the output's position plus what the
    // journal already holds. At position 50,000 the first table starts at 50,000, and after a
    // journal block of 300 bytes the second starts at 50,300.
    offsets.push_back(out_.tell() + static_cast<int64_t>(journal_.size()));
    write_fragment_table(table, blocks.sizes[i], ht.subspan(first, blocks.first_ids[i + 1] - first));
    write_journal_block(journal_, {date_, 'h', first}, table, "0");
  }
  return offsets;
}

// Lets `list -fast` get at the listing without reading the journal.
std::string VersionWriter::file_list_pointer(const DataBlocks& blocks,
                                             const std::vector<int64_t>& table_offsets) const {
  // The caller has checked that a listing block exists.
  const size_t block = *blocks.listing_block;
  // Adds the sizes of the blocks before this one to the end of the header. With the header ending
  // at 1,000, sizes 300, 500 and 400, and block 2, the result is 1,800.
  const int64_t thepointer = std::accumulate(blocks.sizes.data(), blocks.sizes.data() + block, header_end_);
  const std::string& listing = *listing_->memory;
  const std::string block_name = JournalBlockName{date_, 'd', blocks.first_ids[block]}.text();
  print_debug3("47868: $$$$$$$$$$$$$$$$$$$$$ %s %s len=%s\n", format_thousands(thepointer).c_str(), block_name.c_str(),
               format_thousands(std::ssize(listing)).c_str());
  print_debug3("48028: Fastlist %09u %09u _h %s %s\n", blocks.first_ids[block], blocks.first_ids[block + 1],
               JournalBlockName{date_, 'h', blocks.first_ids[block]}.text().c_str(),
               format_thousands(table_offsets[block]).c_str());
  // The fields are, in order: position of the data block, length of the listing, position of its
  // fragment table, first id of the block, id after the last fragment, number of versions, hash of
  // the listing and name of the block.
  return std::string(kFileListPointer) +
         format_text("%ld|%zu|%ld|%u|%u|%zu|XXHASH:%s|%s", thepointer, listing.size(), table_offsets[block],
                     blocks.first_ids[block], blocks.first_ids.back(), job_.archiver.index.ver.size(),
                     format_hex64(xxh64_of_buffer(listing.data(), listing.size())).c_str(), block_name.c_str());
}

void VersionWriter::commit(OutputArchive* index) {
  // The header occupies the kCBlockSize bytes before the data, so this is where it starts.
  trace_commit(header_end_ - kCBlockSize, csize_, htsize_);
  print_debug3("66522: preflush\n");
  // The data is synced before the header declares it complete. In the other order, a crash could
  // leave a valid header in front of data that never arrived.
  out_.sync();
  print_debug3("66524: postflush\n");
  // The index must never know a version that the archive lacks, and Ctrl-C must not come between the two.
  const auto hold = hold_off_interrupt();
  out_.commit_version(csize_);
  if (index != nullptr) {
    print_debug3("66153: writejovakheader 5\n");
    // The index holds no data blocks, so its size is 0. If the archive's header started as
    // uncommitted, the index's does too, until commit_version settles it.
    index->begin_version(date_, htsize_, announced_csize_ == kUncommittedSize ? kUncommittedSize : 0);
    write_buffer(*index, journal_);
    index->commit_version(0);
  }
  // A run that only counts has added no version, so none is noted.
  if (!out_.counts_only()) note_added_version(AddedVersion::kCommitted);
}

}  // namespace add
