#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "add/entry.h"
#include "archive/fragment.h"
#include "engine/sha1.h"
#include "engine/streams.h"

namespace add {

class SourceFile;

struct Fragment {
  std::string_view bytes(const engine::StringBuffer& data) const { return data.view().substr(offset, size); }

  Entry* entry = nullptr;
  size_t offset = 0;
  uint32_t size = 0;
  uint32_t hits = 0;
  Order1Table o1{};
  // Every entry ends with such a fragment, which may be empty, or void when the entry has failed. From then on the
  // reading thread leaves the entry alone.
  bool ends_entry = false;
  // Void: what came before of the entry is dropped, as it changed while read, and its reading begins again.
  bool restarts_entry = false;

  // Set by Batch::describe
  engine::SHA1::Digest sha1{};
  uint32_t crc32 = 0;  // only when checks_fragment_crcs()
  FragmentTraits traits;
};

// Consecutive fragments of one or more entries, with their bytes: the unit in which threads pass them on.
struct Batch {
  // Does nothing the second time.
  void describe();
  void clear();
  size_t memory() const { return data.size() + fragments.size() * sizeof(Fragment); }

  engine::StringBuffer data;
  std::vector<Fragment> fragments;
  bool described = false;
};

bool checks_fragment_crcs();
// -debug -zero -kill: files are stored without their content.
bool skips_content();

// Reads entries, hashes each as a whole, and cuts them into batches.
class BatchCutter {
 public:
  // Takes the batch's content, and leaves it empty.
  using HandOver = std::function<void(Batch&)>;

  BatchCutter(const BlockLimits& limits, HandOver hand_over);

  void cut(Entry& entry);
  // Hands over what has been cut so far.
  void flush();

 private:
  void cut_content(Entry& entry, SourceFile& source);
  void cut_last_bytes(Entry& entry, size_t count);
  void end_fragment(Entry& entry, bool ends_entry);
  void restart_entry(Entry& entry, SourceFile& source);

  const HandOver hand_over_;
  FragmentCutter cutter_;
  EntryHasher hasher_;
  Batch batch_;
  size_t fragment_start_ = 0;  // in the batch's data
  engine::StringBuffer unfinished_;
};

}  // namespace add
