#pragma once

#include "cli/archiver.h"

namespace hashlists {

// `sum -checksum`: one digest for each sub-folder of the one argument, and one for all of it. They depend on the
// files' contents alone, not on their names or dates; a last one covers the names below the argument too. Returns
// the status.
int print_folder_digests(const Archiver& archiver);

}  // namespace hashlists
