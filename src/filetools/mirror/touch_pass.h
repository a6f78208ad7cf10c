#pragma once

#include <cstddef>
#include <vector>

#include "filetools/mirror/folder_pairing.h"
#include "filetools/mirror/mirror_report.h"

namespace mirror {

struct NumberedSlave {
  size_t number;  // its place among the arguments
  Side side;
  FileIdentities folders;  // those that its scan entered, and those that the run made: the ones that it may change
};

// Gives the slaves' folders the dates and modes of the master's. It comes last, as writing in a folder changes its
// date. Failures are counted in the report.
void touch_folders(const Side& master, std::vector<NumberedSlave>& slaves, MirrorReport& report);

}  // namespace mirror
