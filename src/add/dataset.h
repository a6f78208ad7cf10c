#pragma once

#include <functional>

#include "cli/archiver.h"

namespace add {

// Runs `add` and returns its status. Under -dataset it runs on just the files that ZFS reports as changed since the
// base snapshot, read from a temporary snapshot and stored under their live paths. Only after a flawless add does that
// snapshot become the base, so no change is ever skipped. Throws Stopped or a std::exception.
int with_dataset_changes(Archiver& archiver, const std::function<int()>& add);

}  // namespace add
