#pragma once

#include "cli/archiver.h"
#include "extract/outputs.h"

namespace extract {

// The end of x -all -comment: dates each version's folder, and appends the version's comment to its name.
// Returns how many could not be renamed.
int label_version_folders(const Archiver& archiver, const Naming& naming);

}  // namespace extract
