#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/filesystem.h"
#include "foundation/selection.h"

// A name that a scan found, with the stamp of what was there when it was judged.
struct JudgedEntry {
  std::string name;
  FileStamp stamp;
};

// Removes those of the folders that hold nothing but each other, each through `top` and only while it is the folder
// judged. Their names end with '/' and come in name order. Returns the ones that stay, in that order.
[[nodiscard]] std::vector<std::string> remove_folders(const ConfinedFolder& top,
                                                      const std::vector<JudgedEntry>& folders);

// Removes, or without `kill` only counts, the folders that hold no file at any depth: the top one too. No file is ever
// removed, nor a folder that holds anything else, such as a link or a FIFO, or that is a mount point. Returns how many
// such folders stay, one more when a part of the tree could not be scanned.
[[nodiscard]] int64_t removeemptydirs(const FileSelection& selection, const std::string& folder, bool kill);
