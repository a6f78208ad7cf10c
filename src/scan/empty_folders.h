#pragma once

#include <string>
#include <vector>

#include "foundation/selection.h"

// Removes those of the folders that hold nothing but each other. Their names end with '/' and come in name order.
// Returns the ones that stay, in that order.
[[nodiscard]] std::vector<std::string> remove_folders(const std::vector<std::string>& folders);

// Removes, or without `kill` only counts, the folders that hold no file at any depth: the top one too. No file is ever
// removed. True on failure: one of them stays, or a part of the tree could not be scanned.
[[nodiscard]] bool removeemptydirs(const FileSelection& selection, const std::string& folder, bool kill);
