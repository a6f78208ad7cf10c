#pragma once

#include <string>
#include <vector>

#include "scan/parallel_scan.h"

class Archiver;

namespace mirror {

// The free space and the size of each folder, and how far the others are from the first. True when a folder has less
// free space than -minsize, which the table warns of.
bool print_size_table(const std::vector<std::string>& roots, const FolderScan& scan);

// s -home: the size of each sub-folder of the one file argument. Returns the exit status.
int homesize(const Archiver& archiver);

}  // namespace mirror
