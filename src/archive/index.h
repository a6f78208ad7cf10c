#pragma once

// The in-memory index of an archive: its files, fragments, data blocks and versions.

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

// One file or folder, in the archive or on disk. There may be millions, so it holds nothing that can be derived:
// the stored hash and CRC-32 are decoded from `extension` on demand, and commands keep their own work records.
struct DT {
  int64_t date = 0;  // decimal date; 0 in the archive's table: deleted
  int64_t size = 0;  // -1 when the size of a fragment is unknown
  int64_t attr = 0;  // attribute word
  int64_t data = 0;  // a mark or sort key for the running command; never stored
  int64_t creationdate = 0;
  int64_t accessdate = 0;
  int64_t estimated_csize = 0;  // the file's share of its blocks' compressed bytes
  std::vector<uint32_t> ptr;    // fragment ids in file order
  std::string extension;        // the stored bytes behind the attribute word
  std::string hexhash;          // a digest that the running command computed
  uint32_t version = 0;         // the version that holds the record
  bool isordered = false;       // its fragments can be streamed in one pass over the blocks
  dev_t device = 0;             // with the inode, which file a scan found there; never stored
  ino_t inode = 0;
};

// By name, in unsigned byte order. The name of a folder ends with '/'.
using DTMap = std::map<std::string, DT, std::less<>>;

// One fragment.
struct HT {
  static constexpr int32_t kUnknownSize = -1;  // a segment of a streaming archive
  static constexpr int32_t kUndescribed = -2;  // no h block has named this id

  std::array<uint8_t, 20> sha1{};
  int32_t usize = 0;
  uint32_t crc32 = 0;  // of `crc32size` bytes; only add computes it, under -verify or -collision
  uint32_t crc32size = 0;
  double ratio = 0;  // of its block: compressed size to uncompressed size
};

// One d block.
struct Block {
  int64_t offset = 0;  // in the archive
  int64_t usize = 0;   // decompressed, with its trailer; -1 for a streaming block
  int64_t bsize = 0;   // compressed
  uint32_t start = 0;  // the id of its first fragment
  uint32_t frags = 0;
};

struct Version {
  int64_t date = 0;         // 0 for a streaming archive
  int64_t lastdate = 0;     // the latest date of its h and i blocks
  int64_t offset = 0;       // of its c block
  int64_t data_offset = 0;  // of its first d block
  int64_t csize = 0;        // the bytes of its d blocks; -1 for a streaming archive
  int32_t updates = 0;
  int32_t deletes = 0;
  uint32_t first_fragment = 0;
  bool damaged = false;  // a block of it failed its checks, or its c block is lost
};

struct VersionComment {
  int version = 0;
  std::string text;

  auto operator<=>(const VersionComment&) const = default;
};

struct ArchiveIndex {
  DTMap dt;
  std::vector<HT> ht{HT{}};             // by fragment id; ids start at 1
  std::vector<Block> block;             // in archive order
  std::vector<Version> ver{Version{}};  // by version number; numbers start at 1
  std::set<VersionComment> comments;    // of every version read, whichever files are selected
  uint64_t hblock_bytes = 0;            // the size of the d blocks according to the h blocks
  uint64_t cblock_bytes = 0;            // and according to the c blocks

  // True for an index file, which describes d blocks that are elsewhere.
  bool lacks_data() const { return cblock_bytes == 0 && hblock_bytes > 0; }
  bool has_fragment(uint32_t id) const { return id != 0 && id < ht.size(); }
  // The last block that starts at or before the id; null when there is none, or no such fragment.
  const Block* block_of(uint32_t id) const;
};

// Roughly the bytes that a table occupies.
int64_t estimate_dt_ram(const DTMap& table);
