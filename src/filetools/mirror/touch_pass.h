#pragma once

#include <cstddef>
#include <vector>

#include "filetools/mirror/folder_pairing.h"
#include "filetools/mirror/mirror_report.h"

namespace mirror {

struct NumberedSlave {
  size_t number;  // its place among the arguments
  Side side;
};

// Gives the slaves' folders the dates and modes of the master's. It comes last, as writing in a folder changes its
// date. Failures are counted in the report.
void touch_folders(const Side& master, const std::vector<NumberedSlave>& slaves, MirrorReport& report);

}  // namespace mirror
