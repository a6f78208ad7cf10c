#pragma once

// The three forms of x that write an archive instead of files. Each writes beside its output and renames on success,
// so a failure leaves an older file of that name as it was. Each stops the run, before it writes anything, when the
// output is the archive or a name that the archive would take for a part. Those that return a number return the
// command's status.

#include <vector>

#include "cli/archiver.h"
#include "extract/plan.h"

namespace extract {

// -repack -all: the same stream under another password, or none.
int copy_whole_archive(const Archiver& archiver);

// -index: the journal that has been read, without its d blocks. Nothing is written when the journal is damaged.
int copy_index(const Archiver& archiver, const JournalSummary& journal);

// -repack: one version with the planned files and these folders, from the d blocks as they are, each of which is
// verified first. When the selection is `incomplete`, as after damage, nothing is written.
void repack(const Archiver& archiver, const JournalSummary& journal, const Plan& plan, const std::vector<Item>& folders,
            bool incomplete);

}  // namespace extract
