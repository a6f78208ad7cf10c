#include "add/block_builder.h"

#include <algorithm>
#include <span>

#include "archive/journal_format.h"
#include "engine/error.h"
#include "foundation/console.h"
#include "foundation/text.h"

namespace add {
namespace {

constexpr uint64_t kTrailerBytesPerFragment = 4;
constexpr uint64_t kTrailerReserve = 80;
constexpr uint32_t kLeastResemblance = 9;

// How many entries of the recent tables equal this one's.
template <bool kCountsUnused>
uint32_t count_agreements(std::span<const Order1Table> history, const Order1Table& o1) {
  uint32_t count = 0;
  for (const Order1Table& earlier : history) {
    for (size_t i = 0; i < o1.size(); ++i) count += (earlier[i] == o1[i]) & (kCountsUnused || o1[i] != 0);
  }
  return count;
}

}  // namespace

BlockBuilder::BlockBuilder(const BlockLimits& limits, int64_t date, std::vector<HT>& ht, CompressionQueue& queue)
    : limits_(limits), date_(date), ht_(ht), queue_(queue) {}

uint32_t BlockBuilder::append(const Fragment& fragment, std::string_view bytes, bool starts_file) {
  const uint32_t redundancy = estimate_redundancy(fragment);
  if (is_full_for(fragment) || (starts_file && is_bad_start_for(fragment))) close_block();

  if (profile_.frags++ == 0) block_.make_room(limits_.block_limit);
  block_.write(bytes);
  profile_.redundancy_sum += redundancy;
  profile_.text_score += fragment.traits.is_text ? 2 : 0;
  profile_.x86_score += fragment.traits.is_x86 ? 4 : 0;
  if (fragment.size >= limits_.min_fragment)
    profile_.o1_history[profile_.oldest++ % profile_.o1_history.size()] = fragment.o1;

  if (ht_.size() >= UINT32_MAX) engine::throw_engine_error("too many fragments");
  ht_.push_back({.sha1 = fragment.sha1, .usize = static_cast<int32_t>(fragment.size)});
  return static_cast<uint32_t>(ht_.size() - 1);
}

uint32_t BlockBuilder::estimate_redundancy(const Fragment& fragment) const {
  const uint64_t agreements = count_agreements<true>(profile_.o1_history, fragment.o1);
  const auto by_history = static_cast<uint32_t>(agreements * fragment.size / sizeof profile_.o1_history);
  return std::min(fragment.size, std::max(fragment.traits.redundancy, by_history));
}

bool BlockBuilder::is_full_for(const Fragment& fragment) const {
  return block_.size() + kTrailerBytesPerFragment * profile_.frags + fragment.size + kTrailerReserve >=
         limits_.block_limit;
}

bool BlockBuilder::is_bad_start_for(const Fragment& fragment) const {
  const auto file_size = static_cast<uint64_t>(fragment.entry->file().size);
  const uint64_t with_file =
      file_size + (file_size >> 14) + block_.size() + kTrailerBytesPerFragment * profile_.frags + 4096;
  if (with_file >= limits_.block_limit) return true;
  const bool is_incompressible = profile_.redundancy_sum < block_.size() / 128;
  return with_file > limits_.block_limit / 4 && is_incompressible &&
         count_agreements<false>(profile_.o1_history, fragment.o1) < kLeastResemblance;
}

std::string BlockBuilder::block_method() const {
  if (!is_digit(limits_.method.front())) return limits_.method;
  const int type = (profile_.frags < profile_.text_score ? 1 : 0) + (profile_.frags < profile_.x86_score ? 2 : 0);
  return format_text("%s,%zu,%d", limits_.method.c_str(), profile_.redundancy_sum / (block_.size() / 256 + 1), type);
}

void BlockBuilder::close_block() {
  if (profile_.frags == 0) return;
  for (const HT& fragment : std::span(ht_).last(profile_.frags))
    write_little_endian(block_, static_cast<uint32_t>(fragment.usize));
  write_little_endian(block_, uint32_t{0});
  write_little_endian(block_, profile_.frags);

  const auto first_id = static_cast<uint32_t>(ht_.size() - profile_.frags);
  BlockLabel label{block_method(), JournalBlockName{date_, 'd', first_id}.text(), std::string(kJournalMark)};
  print_debug3("63191: operating on %s\n", label.name.c_str());
  print_debug2("63222: appendz %s %s \n", label.name.c_str(), label.method.c_str());
  queue_.submit(block_, std::move(label));
  block_first_ids_.push_back(first_id);
  profile_ = {};
}

}  // namespace add
