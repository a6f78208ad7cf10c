#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "hash/registry.h"

class DigestState;

// One hash algorithm over a stream of bytes: init, any number of updates, finalize; then init again for the next
// stream. Every type can be streamed except NONE and QUICK. Misuse stops the run. For one thread at a time.
class tamlo_do_hash {
 public:
  static constexpr int kNoAlgorithm = -1;

  // In any letter case. An empty name gives a hasher without an algorithm; an unknown one stops the run.
  static tamlo_do_hash from_name(std::string_view name);
  static tamlo_do_hash from_id(int number);
  // Whether from_name would find an algorithm.
  static bool knows(std::string_view name);

  tamlo_do_hash();
  tamlo_do_hash(tamlo_do_hash&&) noexcept;
  tamlo_do_hash& operator=(tamlo_do_hash&&) noexcept;
  ~tamlo_do_hash();

  // In the caller's letter case.
  const std::string& name() const { return name_; }
  int number() const { return number_; }

  void init();
  void update(const void* bytes, size_t count);
  void update(std::string_view bytes) { update(bytes.data(), bytes.size()); }
  // The digest in upper-case hex.
  std::string finalize();

 private:
  tamlo_do_hash(std::string name, int number);

  std::string name_;
  int number_ = kNoAlgorithm;
  std::unique_ptr<DigestState> state_;  // from init to finalize
};

// The digest of one buffer.
std::string hash_of_buffer(int number, std::string_view bytes);
uint64_t xxh64_of_buffer(const void* bytes, size_t count);

// What an archive stores about a file's content.
struct EntryHashes {
  int64_t size = 0;
  uint32_t crc32 = 0;
  std::string hash;  // empty for the types NONE and CRC-32
};

// Computes EntryHashes for one file after another, from pieces in file order.
class EntryHasher {
 public:
  // Any storable type.
  explicit EntryHasher(int number);

  void update_entry_hashes(const void* bytes, size_t count);
  // Of the current file so far.
  int64_t size() const { return size_; }
  uint32_t crc32() const { return crc32_; }

  // Ends the current file and begins the next.
  EntryHashes finish();

 private:
  bool has_hash() const { return hasher_.number() > kHashCrc32; }

  tamlo_do_hash hasher_;
  int64_t size_ = 0;
  uint32_t crc32_ = 0;
};
