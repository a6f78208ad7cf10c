/*
 * Turns index entries into work lists by block: how much of a block to decode, and where in which
 * file its fragments go. A file is checked, stored and numbered first, then its ids are cut into
 * runs, gathered into one piece per file and block. The failure list later compares the fragments
 * that arrived with those planned.
 */
#include "extract/plan.h"

#include <algorithm>

#include "foundation/console.h"
#include "foundation/text.h"

namespace extract {

namespace {

// How many ids at the start of the list follow each other inside the block.
uint32_t leading_run_length(std::span<const uint32_t> ids, const ArchiveIndex& index, const Block& block) {
  // The last block has no successor, so it ends where the fragment table does. `block` must be the
  // element of index.block itself, not a copy, because its address is compared and stepped.
  const size_t end = &block == &index.block.back() ? index.ht.size() : (&block + 1)->start;
  // For ids 7, 8, 9 in a block whose end is 9 this gives 2. `ids` must not be empty.
  uint32_t count = 1;
  while (count < ids.size() && ids[count] == ids[0] + count && ids[count] < end) ++count;
  return count;
}

}  // namespace

void Plan::add(Item item) {
  if (!has_sound_ids(*item.entry)) {
    print_naming({*item.stored_name}, "%s: %d bad frag IDs, skipping...\n", item.stored_name->c_str(),
                 static_cast<int>(origin_));
    ++bad_files_;
    return;
  }
  // A deque keeps its elements in place as it grows, so pieces can hold pointers to them.
  PlannedFile& file = files_.emplace_back(std::move(item));
  // Rejected files take no number, so the numbers have no gaps and can index an array of
  // files().size().
  file.number = files_.size() - 1;
  bytes_total_ += file.size();
  if (file.fragment_count() == 0) {
    block_plan(nullptr).pieces.push_back({&file});
  } else if (!file.is_streamed()) {
    add_runs(file);
  }
}

// A file is made either of streamed segments or of fragments of d blocks.
bool Plan::has_sound_ids(const DT& entry) const {
  return std::ranges::all_of(entry.ptr, [&](uint32_t id) {
    const Block* block = index_.block_of(id);
    if (block == nullptr) return false;
    if (entry.size < 0) return block->usize < 0 && index_.ht[id].usize == HT::kUnknownSize;
    return id - block->start < block->frags;
  });
}

void Plan::add_runs(PlannedFile& file) {
  int64_t offset = 0;
  for (std::span<const uint32_t> ids = file.entry->ptr; !ids.empty();) {
    const Block& block = *index_.block_of(ids.front());
    const Run run{offset, ids.front(), leading_run_length(ids, index_, block)};
    int64_t bytes = 0;
    for (const uint32_t id : ids.first(run.count)) bytes += index_.ht[id].usize;

    BlockPlan& plan = block_plan(&block);
    // A run of 3 from id 12 in a block that starts at 10 needs 5 leading fragments.
    plan.needed = std::max(plan.needed, run.first_id + run.count - block.start);
    if (plan.pieces.empty() || plan.pieces.back().file != &file) plan.pieces.push_back({&file, plan.runs.size()});
    Piece& piece = plan.pieces.back();
    // A new piece has no run yet; the last one in the list would then belong to another file.
    Run* last = piece.run_count > 0 ? &plan.runs.back() : nullptr;
    // Ids 5, 5, 5 become one run with repeats 3. The offset must fit too, as the file may have
    // used another block in between.
    if (last != nullptr && last->first_id == run.first_id && last->count == run.count &&
        last->offset + last->repeats * bytes == offset) {
      ++last->repeats;
    } else {
      plan.runs.push_back(run);
      ++piece.run_count;
    }
    // Repeats count here as well, so the pieces of a file add up to its fragment_count.
    piece.fragments += run.count;
    piece.bytes += bytes;
    offset += bytes;
    ids = ids.subspan(run.count);
  }
}

BlockPlan& Plan::block_plan(const Block* block) { return blocks_.try_emplace(block, BlockPlan{block}).first->second; }

int list_incomplete_files(const Plan& plan, const FailureLines& lines) {
  int failures = 0;
  for (const PlannedFile& file : plan.files()) {
    if (file.is_complete()) continue;
    if (failures++ == 0) {
      print_notice("\n");
      print_notice("%s: Failed (extracted/total fragments, file):\n", lines.heading_number);
    }
    const std::string& name = lines.by_stored_name ? *file.stored_name : file.output.path;
    print_notice_naming({name}, "%s %zu/%zu %s\n", lines.label, file.placed.load(), file.fragment_count(),
                        name.c_str());
  }
  return failures;
}

}  // namespace extract
