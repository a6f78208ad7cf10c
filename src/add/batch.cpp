/*
 * Turns the content of entries into batches of fragments. BatchCutter reads an entry piece by
 * piece, feeds the same bytes to the hashes and to the cutter, and hands a batch over when it has
 * grown large. The receiver may then call describe(), which adds what is computed per fragment.
 * Between these steps `fragment_start_` marks the first byte that belongs to no finished fragment.
 */
#include "add/batch.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "add/source_file.h"
#include "hash/crc32.h"
#include "options/options.h"

namespace add {
namespace {

constexpr size_t kBatchMemory = 512 << 10;
// Standard input is cut only at multiples of this.
constexpr size_t kStdinCutUnit = 4096;
// Whatever -buffer allows, more than this would leave the processor's cache between reading, hashing and cutting.
constexpr size_t kLargestRead = 64 * kStdinCutUnit;

}  // namespace

// The checksums cost time, so they are made only for the switches that compare them.
bool checks_fragment_crcs() { return (g_verify || g_collision) && g_tamlootype != kHashNone; }

bool skips_content() { return g_debug && g_zero && g_kill; }

void Batch::describe() {
  if (std::exchange(described, true)) return;
  for (Fragment& fragment : fragments) {
    const std::string_view bytes = fragment.bytes(data);
    fragment.sha1 = engine::SHA1::of(bytes);
    fragment.traits = estimate_traits(fragment.o1, fragment.size, fragment.hits);
    if (checks_fragment_crcs()) fragment.crc32 = crc32_update(bytes.data(), bytes.size());
  }
}

void Batch::clear() {
  data.truncate(0);
  fragments.clear();
  described = false;
}

BatchCutter::BatchCutter(const BlockLimits& limits, HandOver hand_over)
    : hand_over_(std::move(hand_over)), cutter_(limits), hasher_(g_tamlootype) {}

// A file that changes while read is read again, up to ScannedFile::kReadings times in all. The
// state and the content hashes are set before the closing fragment, because the entry belongs to
// others after that. A failed entry gets this fragment too.
void BatchCutter::cut(Entry& entry) {
  SourceFile source(entry);
  for (int reading = 1;; ++reading) {
    cut_content(entry, source);
    if (entry.failed() || !source.has_changed()) break;
    if (reading == ScannedFile::kReadings) {
      entry.state = Entry::State::kChangedWhileRead;
      break;
    }
    restart_entry(entry, source);
  }
  entry.content = hasher_.finish();
  end_fragment(entry, true);
}

void BatchCutter::cut_content(Entry& entry, SourceFile& source) {
  const size_t read_size =
      entry.source == Entry::Source::kStandardInput ? kLargestRead : std::min<size_t>(g_buffer, kLargestRead);
  // A short read ends the loop. With reads of 262,144 bytes, a file of 524,288 takes three, the
  // last of which gets 0.
  for (size_t got = read_size; got == read_size && !skips_content();) {
    // The limit is tested before reading, so a batch may exceed it by one read.
    if (batch_.memory() >= kBatchMemory) flush();
    got = source.append_to(batch_.data, read_size);
    cut_last_bytes(entry, got);
  }
}

// The fragments of the first reading may already be on their way: the mark tells the deduplicator to forget them.
void BatchCutter::restart_entry(Entry& entry, SourceFile& source) {
  // Closing the open fragment resets the cutter, so the new reading starts with a clean cut.
  end_fragment(entry, false);
  batch_.fragments.push_back({.entry = &entry, .offset = fragment_start_, .restarts_entry = true});
  (void)hasher_.finish();
  source.read_again();
}

void BatchCutter::cut_last_bytes(Entry& entry, size_t count) {
  uint8_t* next = batch_.data.bytes() + (batch_.data.size() - count);
  // Zeroing precedes hashing, so that the hashes describe what is stored.
  if (g_debug && g_zero) std::memset(next, 0, count);
  hasher_.update_entry_hashes(next, count);
  while (count > 0) {
    // Standard input is offered in steps of 4096 bytes, and a cut is looked for only after each.
    // Other sources may be cut at any byte. A fragment still open at the end goes on with the next
    // read.
    size_t taken = std::min(count, kStdinCutUnit);
    if (entry.source == Entry::Source::kStandardInput) {
      cutter_.take_all(next, taken);
    } else {
      taken = cutter_.take_until_cut(next, count);
    }
    next += taken;
    count -= taken;
    if (cutter_.is_complete()) end_fragment(entry, false);
  }
}

void BatchCutter::end_fragment(Entry& entry, bool ends_entry) {
  batch_.fragments.push_back({.entry = &entry,
                              .offset = fragment_start_,
                              .size = cutter_.size(),
                              .hits = cutter_.hits(),
                              .o1 = cutter_.o1(),
                              .ends_entry = ends_entry});
  fragment_start_ += cutter_.size();
  cutter_.reset();
}

// Bytes past the last cut stay here: of 530,000 bytes with fragments up to 500,000, the last
// 30,000 are saved, as the receiver empties the batch, and then start the next one at offset 0.
// Without a finished fragment there is nothing to hand over.
void BatchCutter::flush() {
  if (batch_.fragments.empty()) return;
  unfinished_.truncate(0);
  unfinished_.write(batch_.data.view().substr(fragment_start_));
  hand_over_(batch_);
  batch_.data.write(unfinished_.view());
  fragment_start_ = 0;
}

}  // namespace add
