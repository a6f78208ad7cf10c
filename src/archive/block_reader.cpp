/*
 * Turns d blocks back into checked fragments. A load lays out the fragments from the sizes in the
 * index, decompresses until that many bytes are there, and then compares each SHA-1. Rebuilding a
 * stored file and searching an archive for damage both rest on that load. A load replaces the
 * buffer, offsets and verdicts of the one before, so text that must outlast it is copied, and
 * parallel workers each get a reader.
 */
#include "archive/block_reader.h"

#include <algorithm>
#include <exception>
#include <map>
#include <optional>

#include "archive/journal_reader.h"
#include "engine/block_decompressor.h"
#include "engine/error.h"
#include "engine/sha1.h"
#include "foundation/console.h"
#include "foundation/numbers.h"
#include "foundation/work_queue.h"

using engine::throw_engine_error;

namespace {

// Output is measured only between steps, so this also sets how closely decompression stops at the
// needed size.
constexpr int64_t kDecompressionStep = 1 << 16;
// A block's size is only a claim until it has been decompressed.
constexpr int64_t kLargestReservation = 1 << 28;

}  // namespace

const char* find_block_list_fault(const ArchiveIndex& index) {
  const Block* previous = nullptr;
  for (const Block& block : index.block) {
    if (block.bsize < 0) return "negative block size";
    if (block.start == 0) return "block starts at fragment 0";
    if (block.start >= index.ht.size()) return "block start too high";
    if (previous != nullptr) {
      if (block.start < previous->start) return "unordered frags";
      if (block.start == previous->start) return "empty block";
      // Parts out of order put blocks of later ids first, but blocks never overlap.
      const bool overlaps =
          block.offset < previous->offset + previous->bsize && previous->offset < block.offset + block.bsize;
      // Touching is allowed: after a block at 1000 with 500 bytes, one at 1500 passes and one at
      // 1499 does not.
      if (overlaps) return "unordered blocks";
    }
    previous = &block;
  }
  return nullptr;
}

void BlockReader::load(const Block& block, uint32_t count) {
  // The state is reset before anything can throw, so that after a failure holds() answers for this
  // block and not for the previous one.
  first_id_ = block.start;
  // One entry more than there are fragments: sizes 10, 0 and 5 give 0, 10, 10, 15.
  offsets_.assign(1, 0);
  sound_.clear();
  for (uint32_t i = 0; i < count; ++i) {
    const int32_t size = index_.ht.at(block.start + i).usize;
    if (size < 0) throw_engine_error("streaming fragment in file");
    offsets_.push_back(offsets_.back() + static_cast<size_t>(size));
  }
  // What decoded before the damage is as sound as a block without any.
  std::exception_ptr decoding_failure;
  try {
    decompress(block, offsets_.back());
  } catch (const std::bad_alloc&) {
    // Running out of memory says nothing about the block, so it must not be kept as damage.
    throw;
  } catch (const std::exception&) {
    decoding_failure = std::current_exception();
  }
  std::optional<uint32_t> first_mismatch;
  // Stops at the first fragment that is not there in full: with offsets 0, 10, 25 and 20 bytes
  // decoded, only the first is checked.
  for (uint32_t i = 0; i < count && offsets_[i + 1] <= bytes_.size(); ++i) {
    const uint32_t id = block.start + i;
    sound_.push_back(engine::SHA1::of(fragments(id)) == index_.ht[id].sha1);
    if (!sound_.back() && !first_mismatch) first_mismatch = id;
  }
  // Fewer verdicts than fragments means that decompress() threw, since it returns only with all
  // the needed bytes; so there is an exception to rethrow.
  if (sound_.size() < count) std::rethrow_exception(decoding_failure);
  if (first_mismatch) throw FragmentMismatch(*first_mismatch);
}

bool BlockReader::holds(uint32_t first_id, uint32_t count) const {
  // This wraps for an id below the block, which the next line rejects. Comparing `count` with what
  // is left avoids a sum that could overflow.
  const uint32_t first = first_id - first_id_;
  if (first_id < first_id_ || first > sound_.size() || count > sound_.size() - first) return false;
  return std::all_of(sound_.begin() + first, sound_.begin() + first + count, [](bool sound) { return sound; });
}

void BlockReader::decompress(const Block& block, size_t needed) {
  bytes_.truncate(0);
  bytes_.set_limit(static_cast<size_t>(block.usize));
  bytes_.make_room(static_cast<size_t>(std::min(block.usize, kLargestReservation)));
  in_.seek(block.offset);
  engine::BlockDecompressor decompressor(&in_);
  decompressor.set_output(&bytes_);
  double memory = 0;
  if (!decompressor.find_block(&memory)) throw_engine_error("archive block not found");
  if (block.usize >= 0) decompressor.limit_output(static_cast<uint64_t>(block.usize));
  largest_block_memory_ = std::max(largest_block_memory_, memory);

  while (decompressor.skip_segment_name()) {
    decompressor.skip_segment_comment();
    while (bytes_.size() < needed && decompressor.decompress(kDecompressionStep)) continue;
    // Leaves without reading the segment's end; the SHA-1s in load() do the checking.
    if (bytes_.size() >= needed) return;
    decompressor.read_segment_end();
  }
  throw BlockTooShort(bytes_.size(), needed);
}

std::string_view BlockReader::fragments(uint32_t first_id, uint32_t count) const {
  // The ids must have decoded in the last load. With first id 7 and offsets 0, 10, 25, fragment 8
  // is the 15 bytes from 10.
  const size_t begin = offsets_[first_id - first_id_];
  return bytes_.view().substr(begin, offsets_[first_id - first_id_ + count] - begin);
}

std::string read_stored_file(const InputArchive& archive, const ArchiveIndex& index, const DT& entry) {
  if (const char* fault = find_block_list_fault(index)) throw_engine_error(fault);
  // By block, so that each is decompressed once however the file goes to and fro.
  std::map<const Block*, std::vector<uint32_t>> ids_by_block;
  for (const uint32_t id : entry.ptr) {
    const Block* block = index.block_of(id);
    if (block == nullptr || index.ht[id].usize < 0) throw_engine_error("bad frag IDs");
    ids_by_block[block].push_back(id);
  }
  BlockReader reader(archive, index);
  std::map<uint32_t, std::string> fragments;
  for (const auto& [block, ids] : ids_by_block) {
    try {
      // Loads up to the highest id wanted: for a block that starts at 40, ids 42 and 45 take 6
      // fragments.
      reader.load(*block, std::ranges::max(ids) - block->start + 1);
    } catch (const std::runtime_error&) {
      // Damage to the other files of the block costs this one nothing.
      if (!std::ranges::all_of(ids, [&](uint32_t id) { return reader.holds(id); })) throw;
    }
    // Copied, because the next load overwrites the bytes. An id that the file repeats is kept
    // once.
    for (const uint32_t id : ids) fragments.try_emplace(id, reader.fragments(id));
  }
  std::string content;
  for (const uint32_t id : entry.ptr) content += fragments[id];
  return content;
}

// Only runtime errors become a description; a failed allocation passes through to the caller.
std::string find_block_damage(BlockReader& reader, const Block& block) try {
  reader.load(block, block.frags);
  return "";
} catch (const std::runtime_error& error) {
  return error.what();
}

const Block* report_damaged_block(const InputArchive& archive, const ArchiveIndex& index, size_t threads) {
  if (index.lacks_data()) return nullptr;  // an index file: the blocks are in the archive's parts
  std::vector<BlockReader> readers;
  for (size_t i = 0; i < std::min(std::max<size_t>(threads, 1), index.block.size()); ++i) {
    readers.emplace_back(archive, index);
  }
  // One slot for each block: workers never write to the same string, and the damage reported is
  // the first in block order, whichever thread finishes first.
  std::vector<std::string> damage(index.block.size());
  parallel_for(index.block.size(), readers.size(), [&](size_t i, size_t worker) {
    if (index.block[i].bsize >= 1) damage[i] = find_block_damage(readers[worker], index.block[i]);
  });
  const auto first = std::ranges::find_if(damage, [](const std::string& text) { return !text.empty(); });
  if (first == damage.end()) return nullptr;
  const Block& block = index.block[static_cast<size_t>(first - damage.begin())];
  print_message("52944: The block at offset %s is damaged (%s)\n", format_thousands(block.offset).c_str(),
                first->c_str());
  return &block;
}

bool is_whole_archive(const std::string& name, size_t threads) {
  JournalQuery query;
  query.quiet = true;
  ArchiveIndex index;
  const JournalSummary journal = read_archive(name, query, index);
  // The blocks are decompressed only if the journal is in order.
  return journal.status() == kStatusOk && report_damaged_block(InputArchive(name), index, threads) == nullptr;
}
