/*
 * Packs new fragments into d blocks and passes these on for compression. append() adds a fragment
 * to the open block and to the fragment table, and close_block() completes the block and submits
 * it. The two rely on one rule: the last `profile_.frags()` entries of the table are those of the
 * open block.
 */
#include "add/block_builder.h"

#include <span>

#include "archive/journal_format.h"
#include "engine/error.h"
#include "foundation/console.h"
#include "foundation/text.h"

namespace add {

BlockBuilder::BlockBuilder(const BlockLimits& limits, int64_t date, std::vector<HT>& ht, CompressionQueue& queue)
    : limits_(limits), date_(date), ht_(ht), queue_(queue) {}

uint32_t BlockBuilder::append(const Fragment& fragment, std::string_view bytes, bool starts_file) {
  BlockProfile::Newcomer newcomer{fragment.o1, fragment.size, fragment.traits};
  if (starts_file) newcomer.file_size = fragment.entry->file().size;
  // The estimate compares the fragment with the open block, so it is made before that block may be
  // closed.
  const uint32_t redundancy = profile_.estimate_redundancy(newcomer);
  if (profile_.should_end_before(newcomer)) close_block();

  if (profile_.frags() == 0) reserve_large(block_, limits_.block_limit);
  block_.write(bytes);
  profile_.add(newcomer, redundancy);

  // Ids are 32-bit positions in the table.
  if (ht_.size() >= UINT32_MAX) engine::throw_engine_error("too many fragments");
  ht_.push_back({.sha1 = fragment.sha1, .usize = static_cast<int32_t>(fragment.size)});
  return static_cast<uint32_t>(ht_.size() - 1);
}

std::string BlockBuilder::block_method() const {
  // Only a method that starts with a digit is extended. Text adds 1 and x86 code 2, so method 1
  // with a rating of 50 and plain text becomes "1,50,1".
  if (!is_digit(limits_.method.front())) return limits_.method;
  const int type = (profile_.is_text() ? 1 : 0) + (profile_.is_x86() ? 2 : 0);
  return format_text("%s,%u,%d", limits_.method.c_str(), profile_.rating(block_.size()), type);
}

size_t BlockBuilder::begin_listing_block() {
  const auto id = static_cast<uint32_t>(ht_.size());
  print_debug3("63116: ht.size()  %08u frags  %08u ht-frags %08u\n", id, profile_.frags(), id - profile_.frags());
  print_debug3("63402: thememfileblock is %s & %s |%s|\n\n", JournalBlockName{date_, 'd', id}.text().c_str(),
               JournalBlockName{date_, 'h', id}.text().c_str(), std::string(kMemoryFileName).c_str());
  close_block();
  // After 3 closed blocks this returns 3, counted from 0.
  return block_first_ids_.size();
}

void BlockBuilder::close_block() {
  if (profile_.frags() == 0) return;
  // The block ends with the size of each fragment, a zero and their number: 20 bytes for three
  // fragments.
  for (const HT& fragment : std::span(ht_).last(profile_.frags()))
    write_little_endian(block_, static_cast<uint32_t>(fragment.usize));
  write_little_endian(block_, uint32_t{0});
  write_little_endian(block_, profile_.frags());

  // With 120 fragments in the table and 20 in the block, the first id is 100.
  const auto first_id = static_cast<uint32_t>(ht_.size() - profile_.frags());
  BlockLabel label{block_method(), JournalBlockName{date_, 'd', first_id}.text(), std::string(kJournalMark)};
  print_debug3("63191: operating on %s\n", label.name.c_str());
  print_debug2("63222: appendz %s %s \n", label.name.c_str(), label.method.c_str());
  queue_.submit(block_, std::move(label));
  block_first_ids_.push_back(first_id);
  profile_.clear();
}

}  // namespace add
