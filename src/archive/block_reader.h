#pragma once

// From d blocks back to the bytes of files.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "archive/index.h"
#include "archive/input_archive.h"
#include "engine/streams.h"

// The first fault of the block table, such as "unordered blocks"; null when it is sound, as BlockReader needs it.
const char* find_block_list_fault(const ArchiveIndex& index);

// The block ended after `bytes` of the `needed` ones.
struct BlockTooShort : std::runtime_error {
  BlockTooShort(size_t got, size_t wanted)
      : std::runtime_error("unexpected end of compressed data"), bytes(got), needed(wanted) {}
  size_t bytes;
  size_t needed;
};

// A fragment is not the one that its SHA-1 names.
struct FragmentMismatch : std::runtime_error {
  explicit FragmentMismatch(uint32_t fragment) : std::runtime_error("bad checksum"), id(fragment) {}
  uint32_t id;
};

// Holds one decompressed and verified d block at a time. It has a stream of its own, so there is one for each thread.
class BlockReader {
 public:
  BlockReader(const InputArchive& archive, const ArchiveIndex& index) : in_(archive), index_(index) {}

  // Decompresses no more of the block than its first `count` fragments, and checks their SHA-1s. Damage is one of the
  // exceptions above or an engine error: the error that ended decoding before a fragment, else the first fragment
  // that is not the stored one. It is thrown once the fragments that did decode are checked, and those that match
  // stay readable: damage costs only the fragments that it touched.
  void load(const Block& block, uint32_t count);
  // Whether the last load gave `count` fragments in a row that match their SHA-1s.
  bool holds(uint32_t first_id, uint32_t count = 1) const;
  // Whether the fragment came out at all, matching or not.
  bool decoded(uint32_t id) const { return id - first_id_ < sound_.size(); }
  // The bytes of `count` fragments that it holds, valid until the next load.
  std::string_view fragments(uint32_t first_id, uint32_t count = 1) const;

  // The most that the model of any block has needed, in bytes.
  double largest_block_memory() const { return largest_block_memory_; }

 private:
  void decompress(const Block& block, size_t needed);

  InputArchive in_;
  const ArchiveIndex& index_;
  engine::StringBuffer bytes_;
  uint32_t first_id_ = 0;
  std::vector<size_t> offsets_;  // of each loaded fragment in `bytes_`, and of their end
  std::vector<bool> sound_;      // of each fragment that decoded, whether it is the stored one
  double largest_block_memory_ = 0;
};

// What is wrong with the block, decompressed whole with every fragment's SHA-1 checked; empty when it is sound.
std::string find_block_damage(BlockReader& reader, const Block& block);
// The first damaged block of the archive, which it names on the console; null when they are all sound, or when it is
// an index file, which holds none of them. Up to `threads` threads decompress, each holding one block at a time.
const Block* report_damaged_block(const InputArchive& archive, const ArchiveIndex& index, size_t threads = 1);
// Whether the archive is whole: its journal without damage, and every block sound. Names what is damaged.
bool is_whole_archive(const std::string& name, size_t threads);

// The verified content of a file of a journaling archive, for one that fits in memory. Throws on damage to its bytes.
std::string read_stored_file(const InputArchive& archive, const ArchiveIndex& index, const DT& entry);
