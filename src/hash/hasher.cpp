/*
 * Finds a hash algorithm by name or number and streams bytes through a state that exists only from
 * init to finalize. Calls out of order and unknown types print a message and stop the run, so
 * callers get no error value to check. EntryHasher builds on this for a series of files, adding a
 * size and a CRC-32.
 */
#include "hash/hasher.h"

#include <xxhash.h>

#include <utility>

#include "foundation/console.h"
#include "foundation/run_end.h"
#include "foundation/text.h"
#include "hash/crc32.h"
#include "hash/digest_state.h"

namespace {

std::string resolve_alias(std::string_view name) { return replace_first(name, "WINXXHASH64", "XXHASH64"); }

const HashTypeEntry* find_entry_nocase(std::string_view name) { return find_hash_entry_by_name(to_upper(name)); }

}  // namespace

// These are defaulted here because the header only declares DigestState, and destroying the
// unique_ptr needs the full type.
tamlo_do_hash::tamlo_do_hash() = default;
tamlo_do_hash::tamlo_do_hash(std::string name, int number) : name_(std::move(name)), number_(number) {}
tamlo_do_hash::tamlo_do_hash(tamlo_do_hash&&) noexcept = default;
tamlo_do_hash& tamlo_do_hash::operator=(tamlo_do_hash&&) noexcept = default;
tamlo_do_hash::~tamlo_do_hash() = default;

tamlo_do_hash tamlo_do_hash::from_name(std::string_view name) {
  if (name.empty()) return {};
  std::string resolved = resolve_alias(name);
  const HashTypeEntry* entry = find_entry_nocase(resolved);
  if (!entry) {
    print_message("47322: GURU cannot find finalize for %s\n", resolved.c_str());
    stop_with_failure();
  }
  return {std::move(resolved), entry->number};
}

tamlo_do_hash tamlo_do_hash::from_id(int number) {
  // The Windows variant shares the entry of XXH64, so the hasher carries that entry's name and
  // number.
  const HashTypeEntry* entry = find_hash_entry(number == kHashWindowsXxh64 ? kHashXxh64 : number);
  if (!entry) {
    print_message("62683: GURU, cannot convert int %d to ASCII!\n", number);
    stop_with_failure();
  }
  return {entry->name, entry->number};
}

bool tamlo_do_hash::knows(std::string_view name) { return find_entry_nocase(resolve_alias(name)) != nullptr; }

void tamlo_do_hash::init() {
  // No state is made for NONE, so a later update or finalize stops the run.
  if (name_ == "NONE") return;
  if (number_ == kNoAlgorithm) {
    print_message("47299: GURU hashtype empty\n");
    stop_with_failure();
  }
  // Calling init in mid-stream drops the bytes hashed so far.
  state_ = make_digest_state(number_);
  if (!state_) {
    print_message("47282: GURU hashtype unknown |%s| %d\n", name_.c_str(), number_);
    stop_with_failure();
  }
}

void tamlo_do_hash::update(const void* bytes, size_t count) {
  if (!state_) {
    print_message("47345: GURU hashtype unknown in update |%s|\n", name_.c_str());
    stop_with_failure();
  }
  state_->update(bytes, count);
}

std::string tamlo_do_hash::finalize() {
  if (!state_) {
    print_message(number_ == kNoAlgorithm ? "47302: GURU hashtype empty\n" : "47308: GURU not init!\n");
    stop_with_failure();
  }
  // The state is taken out first, so a second finalize without init stops the run instead of
  // finishing twice.
  return std::exchange(state_, nullptr)->finish();
}

std::string hash_of_buffer(int number, std::string_view bytes) {
  tamlo_do_hash hasher = tamlo_do_hash::from_id(number);
  hasher.init();
  hasher.update(bytes);
  return hasher.finalize();
}

uint64_t xxh64_of_buffer(const void* bytes, size_t count) { return XXH64(bytes, count, 0); }

EntryHasher::EntryHasher(int number) : hasher_(tamlo_do_hash::from_id(number)) {
  // NONE and CRC-32 need no second hash, since the CRC-32 is kept for any type.
  if (has_hash()) hasher_.init();
}

void EntryHasher::update_entry_hashes(const void* bytes, size_t count) {
  size_ += static_cast<int64_t>(count);
  crc32_ = crc32_update(bytes, count, crc32_);
  if (has_hash()) hasher_.update(bytes, count);
}

EntryHashes EntryHasher::finish() {
  // Reads and resets both counters in one step, ready for the next file.
  EntryHashes hashes{std::exchange(size_, 0), std::exchange(crc32_, 0)};
  if (has_hash()) {
    hashes.hash = hasher_.finalize();
    // Starting again at once lets the next file begin with an update, and gives a file without any
    // bytes the digest of empty input.
    hasher_.init();
  }
  return hashes;
}
