#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "refdecoder/bytes.h"
#include "refdecoder/digests.h"

namespace refdecoder {

// What a journal's d, h and i blocks say, each checked against what came before. Every fragment stays in memory, in
// the buffer that its block was decoded into, so this grows to the size of the archive's unique data.
// The functions that take a block fail with a RefError.
class JournalContents {
 public:
  // The last record of a name.
  struct File {
    int64_t date = 0;       // 0: deleted
    std::string extension;  // of the attribute; it holds the stored hash
    std::vector<uint32_t> fragment_ids;
  };
  using FileTable = std::map<std::string, File>;

  static constexpr size_t kMaxExtensionSize = 550;

  // d: the fragments' bytes, their 32-bit sizes, the first id or 0, their count.
  void add_data_block(uint64_t first_id, std::string block);
  // h: four bytes, then each fragment's SHA-1 and size.
  void check_hash_block(uint64_t first_id, Bytes block) const;
  // i: records of a date and a name and, unless the date is 0, an attribute and a list of fragment ids.
  void add_index_block(Bytes block);

  const FileTable& files() const { return files_; }
  // The id is one of a File's.
  Bytes fragment_data(uint32_t id) const { return fragments_.at(id).data; }

  // One more than the highest fragment id; 0 without fragments.
  uint64_t fragment_slots() const { return fragment_slots_; }
  // The fragments' bytes, digests and sizes.
  uint64_t memory_used() const { return memory_used_; }
  // Records of version comments and virtual files, which are in no table.
  int64_t virtual_names() const { return virtual_names_; }

 private:
  class RecordReader;

  struct Fragment {
    RefSHA1::Digest sha1;
    Bytes data;
  };

  void add_fragment(uint64_t id, Bytes data);
  std::vector<uint32_t> read_fragment_ids(RecordReader& record) const;

  std::deque<std::string> data_blocks_;
  std::unordered_map<uint64_t, Fragment> fragments_;  // sparse, because a block may claim any id
  FileTable files_;
  uint64_t fragment_slots_ = 0;
  uint64_t memory_used_ = 0;
  int64_t virtual_names_ = 0;
};

}  // namespace refdecoder
