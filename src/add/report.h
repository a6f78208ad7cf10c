#pragma once

// What add prints about a version, before and after writing it.

#include <cstdint>

#include "add/destination.h"
#include "add/version_writer.h"

namespace add {

void print_integrity_type();
void print_heading(const VersionJob& job, bool counts_only);
// Both for a closed output.
void print_chunks(const Destination& destination, const OutputArchive& out, int64_t csize);
void print_statistics(const VersionJob& job, const Destination& destination, const OutputArchive& out,
                      bool counts_only);
void print_resized_files(const VersionJob& job);
// The alarm when files changed their size while they were added.
void print_size_alarm(const Tally& tally);
void print_closing_summary(const Tally& tally);

}  // namespace add
