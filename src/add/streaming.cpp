/*
 * Turns each planned entry into a run of blocks and hands them to the compression queue, which
 * writes them to the output. Entries are read once, in the plan's order, and share one buffer.
 * Failures are reported and counted per entry without stopping the rest; at the end the queue is
 * drained before the output is closed.
 */
#include "add/streaming.h"

#include "add/compression_queue.h"
#include "add/source_file.h"
#include "foundation/console.h"
#include "foundation/interrupt.h"
#include "foundation/numbers.h"
#include "foundation/progress.h"
#include "foundation/run_end.h"
#include "foundation/text.h"

namespace add {
namespace {

// A block with less room than this is full, so even a last one that long is followed by an empty one.
constexpr size_t kLeastRoom = 4096;

// The low byte of the attributes is a letter and the rest a number: date 20240102030405 with 'u'
// and 33188 gives "20240102030405 u33188". A low byte of zero leaves the date alone.
std::string segment_comment(const DT& file) {
  const auto kind = static_cast<char>(file.attr & 0xFF);
  return kind == 0 ? std::to_string(file.date) : format_text("%ld %c%ld", file.date, kind, file.attr >> 8);
}

void stream_entry(const VersionJob& job, Entry& entry, engine::StringBuffer& block, CompressionQueue& queue) {
  if (entry.source == Entry::Source::kStandardInput) print_message("56163: go on stdin\n");
  const size_t limit = job.limits.block_limit;
  SourceFile source(entry);
  BlockLabel label{job.limits.method, entry.stored_name(), segment_comment(entry.file())};
  // Starting with a full count forces a first pass, so an empty file still gets a block with its
  // name. The label is then reduced to the method, so later blocks carry no name. Adding the room
  // instead of subtracting it from the limit avoids unsigned wraparound for small limits.
  for (size_t got = limit; got + kLeastRoom > limit; label = {job.limits.method}) {
    show_progress(job.tally.bytes_expected, job.tally.bytes_done, queue.bytes_written());
    got = source.append_to(block, limit);
    if (entry.failed()) return;
    job.tally.bytes_done += static_cast<int64_t>(got);
    queue.submit(block, label);
  }
  // What is written of a stream cannot be taken back for a second reading.
  if (source.has_changed()) entry.state = Entry::State::kChangedWhileRead;
}

}  // namespace

void write_streaming_blocks(const VersionJob& job, OutputArchive& out) {
  Tally& tally = job.tally;
  tally.bytes_expected = job.plan.counts().bytes_to_read;
  const int64_t start = out.tell();
  CompressionQueue queue(out, job.archiver.threads);
  engine::StringBuffer block;
  for (Entry* entry : job.plan.vf()) {
    stream_entry(job, *entry, block, queue);
    if (entry->state == Entry::State::kChangedWhileRead) {
      report_changed_file("16571", *entry);
      ++tally.unsteady_files;
    }
    if (!entry->failed()) continue;
    report_failure("16570", *entry);
    // Keeps the expected total comparable with the bytes done: of 1,000 planned, a failed file of
    // 200 leaves 800.
    tally.bytes_expected -= entry->file().size;
    count_failure(tally, *entry);
  }
  // Blocks may still be in compression, so the output must not be closed before this.
  queue.finish();
  {
    // Keeps an interrupt from falling between closing the output and noting that the version was
    // added.
    const auto hold = hold_off_interrupt();
    out.close();
    if (!out.counts_only()) note_added_version(AddedVersion::kCommitted);
  }
  print_message("%ld + (%ld -> %ld) = %s\n", start, tally.bytes_expected, out.tell() - start,
                format_thousands(out.tell()).c_str());
}

}  // namespace add
