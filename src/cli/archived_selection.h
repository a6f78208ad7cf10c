#pragma once

// The arguments name files on disk, while the archive holds them under their stored names.

#include <string>

#include "cli/archiver.h"
#include "scan/scan_failures.h"

// The archived names that an add answers for: those that it does not find on disk are recorded as deleted.
FileSelection archived_selection(const Archiver& archiver);

// The stored names of what a scan could not see.
ScanFailures map_failures(const NameMapping& mapping, const ScanFailures& failures);
