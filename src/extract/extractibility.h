#pragma once

#include "extract/outputs.h"

namespace extract {

// x -zero -debug -kill: finds out whether the target's file system takes every name that the archive has ever held,
// by creating each as a folder or an empty file. Returns the command's status.
int test_extractibility(const ArchiveIndex& index, Naming naming);

}  // namespace extract
