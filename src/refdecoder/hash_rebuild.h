#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive/attr_extension.h"
#include "refdecoder/journal_contents.h"

namespace refdecoder {

// A file of the archive's last state. It points into the JournalContents it came from.
struct RebuiltFile {
  const std::string* name;
  const std::string* extension;
  std::string hash;  // of its fragments, by the algorithm of the stored hash; empty when that is unknown

  DecodedExtension stored() const;
};

struct RebuiltHashes {
  std::vector<RebuiltFile> files;  // by stored hash type, then by stored hash
  int64_t hashed_bytes = 0;
};

// The second stage of the paranoid test: hashes every file again from the fragments in memory. Folders, snapshots and
// alternate data streams are left out.
RebuiltHashes rebuild_hashes(const JournalContents& contents);

}  // namespace refdecoder
