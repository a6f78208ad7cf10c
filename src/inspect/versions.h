#pragma once

// What the listings say about versions, and how they pick one by its comment.

#include <cstdint>

#include "archive/index.h"
#include "cli/archiver.h"

namespace inspect {

// How much the archive grew by that version. `end_offset` is where the last one ends.
int64_t bytes_added_by(const ArchiveIndex& index, size_t version, int64_t end_offset);

// Each command has its own numbers for the two complaints.
struct CommentComplaints {
  const char* none;
  const char* several;
};
// Shows the versions whose comment is -comment's text and, when there is exactly one, sets -until to it.
// Any other result than kStatusOk ends the command.
int select_version_by_comment(Archiver& archiver, const CommentComplaints& complaints);

}  // namespace inspect
