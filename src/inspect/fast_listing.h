#pragma once

// add -fast stores a ready-made listing as a file of its own, and ends the version with a record that says where its
// blocks are. That list can be printed without reading the journal.

#include <optional>

#include "cli/archiver.h"

namespace inspect {

// The status of l -fast; nothing, after the reason, when the last version has no usable list.
std::optional<int> listfast(Archiver& archiver);

}  // namespace inspect
