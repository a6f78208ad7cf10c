#pragma once

// With -index every version has a part of its own, numbered like it, and the index holds the version's c, h and i
// blocks without its d blocks. The index alone then tells where the next part begins in the stream, and where its
// fragment numbers and keystream go on. So the parts that are still on disk must be the ones that it describes:
// behind a foreign or outdated index the new part would be unreadable, or would make older files restore wrongly.
// Parts that were moved away are no concern, unless a part that stayed comes before them.

#include <cstdint>
#include <string>
#include <vector>

#include "archive/index.h"
#include "archive/parts.h"

namespace add {

// The files named like parts of the pattern, in the order of their numbers.
std::vector<FileEntry> parts_on_disk(const std::string& pattern);

// A run that ended between the commit of its part and that of the index leaves the index behind. This appends the
// versions that the parts hold beyond it, and returns whether there were any. `index` was read up to `index_end`
// without damage. Throws when the parts that it knows are
// not as it describes them, or when the parts are damaged.
[[nodiscard]] bool bring_index_up_to_parts(const std::string& pattern, const std::string& index_name,
                                           const ArchiveIndex& index, int64_t index_end);

// Throws, naming the part that disagrees with the index in its size, its last bytes or its salt, or that is missing
// behind one on disk. Stops the add,
// naming them, when there are parts that the index does not know. `index` was read up to `index_end` without damage.
void require_parts_as_indexed(const std::string& pattern, const std::string& index_name, const ArchiveIndex& index,
                              int64_t index_end);

}  // namespace add
