/*
 * Turns a stream of fragments into a list of ids for each file, and keeps the tally in step. A
 * fragment with known content gets its existing id, while a new one is appended to the blocks. An
 * entry may span several batches, so its running byte count is kept between calls of store, which
 * need the batches in order. Restarted and failed entries have their ids and counted bytes taken
 * back.
 */
#include "add/deduplicator.h"

#include <utility>

#include "add/source_file.h"
#include "foundation/console.h"
#include "foundation/numbers.h"
#include "hash/crc32.h"
#include "options/options.h"

namespace add {

Deduplicator::Deduplicator(std::vector<HT>& ht, BlockBuilder& blocks, Tally& tally)
    : ht_(ht), blocks_(blocks), tally_(tally), index_(ht) {}

void Deduplicator::store(const Batch& batch) {
  for (const Fragment& fragment : batch.fragments) {
    Entry& entry = *fragment.entry;
    // This fragment is only a marker: its bytes are not stored, and the entry's content follows
    // anew.
    if (fragment.restarts_entry) {
      forget_entry_fragments(entry);
      continue;
    }
    // Failure is judged at the last fragment, when earlier ones may already be stored, hence the
    // undoing in drop_entry.
    if (fragment.ends_entry && entry.failed()) {
      drop_entry(entry);
      continue;
    }
    store_fragment(fragment, fragment.bytes(batch.data));
    if (fragment.ends_entry) count_entry(entry);
  }
}

void Deduplicator::store_fragment(const Fragment& fragment, std::string_view bytes) {
  Entry& entry = *fragment.entry;
  std::vector<uint32_t>& ptr = entry.file().ptr;
  if (entry.source == Entry::Source::kMemory && ptr.empty()) listing_block_ = blocks_.begin_listing_block();

  // Id 0 stands for not found. With g_nodedup or g_fast the search is skipped, so every fragment
  // is appended.
  uint32_t id = g_nodedup || g_fast ? 0 : index_.find(fragment.sha1);
  if (id == 0) {
    // ptr.empty() marks the entry's first fragment, so this must run before the id is pushed.
    id = blocks_.append(fragment, bytes, ptr.empty());
    tally_.bytes_new += fragment.size;
  }
  ptr.push_back(id);
  if (checks_fragment_crcs()) extend_fragments_crc(entry, ht_[id], fragment);
  entry_bytes_ += fragment.size;
  tally_.bytes_done += fragment.size;
}

// The first content seen under an id stands for it, so it is the file with other content whose CRC goes wrong.
void Deduplicator::extend_fragments_crc(Entry& entry, HT& stored, const Fragment& fragment) {
  // A size of 0 means that no CRC is recorded for this id yet.
  if (stored.crc32size == 0) {
    stored.crc32 = fragment.crc32;
    stored.crc32size = fragment.size;
  }
  // Fragments of 100 and 50 bytes are joined in two steps, with lengths 100 and 50. The combining
  // needs the length of the piece appended, not of the whole.
  entry.fragments_crc32 = crc32_combine(entry.fragments_crc32, stored.crc32, stored.crc32size);
}

void Deduplicator::count_entry(Entry& entry) {
  entry_bytes_ = 0;
  DT& file = entry.file();
  if (entry.source == Entry::Source::kStandardInput) {
    // The size of standard input is known only at its end: if 0 bytes were expected and 500 came,
    // the expected total grows by 500. Setting file.size here also keeps the entry from counting
    // as resized below.
    tally_.bytes_expected += entry.content.size - file.size;
    file.size = entry.content.size;
  }
  if (g_collision) file.hexhash = format_hex32(entry.content.crc32);
  if (entry.state == Entry::State::kChangedWhileRead) {
    report_changed_file("16673", entry);
    ++tally_.unsteady_files;
  }
  const bool is_excused = skips_content() || (g_vss && entry.content.size > file.size);
  if (entry.content.size != file.size && !is_excused) ++tally_.resized_files;

  if (entry.is_update()) {
    ++tally_.updated_files;
    print_debug3("66471: $$$$$$$$$$$$$ updated newname %s\n", entry.stored_name().c_str());
  } else {
    ++tally_.new_files;
    print_debug3("66466: added newname %s\n", entry.stored_name().c_str());
  }
}

// Those that were new stay in their blocks, and no record refers to them.
void Deduplicator::forget_entry_fragments(Entry& entry) {
  entry.file().ptr.clear();
  entry.fragments_crc32 = 0;
  // The expected total stays, because the entry is read again. If 300 bytes were counted, 300 are
  // taken off and the count restarts at 0.
  tally_.bytes_done -= std::exchange(entry_bytes_, 0);
}

// Its fragments stay in their blocks, and no record refers to them.
void Deduplicator::drop_entry(Entry& entry) {
  report_failure("16672", entry);
  entry.file().ptr.clear();
  entry.file().hexhash.clear();
  // Unlike after a restart, the expected total shrinks too, as this content will not come.
  tally_.bytes_expected -= entry.file().size;
  tally_.bytes_done -= std::exchange(entry_bytes_, 0);
  count_failure(tally_, entry);
}

}  // namespace add
