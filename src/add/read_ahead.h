#pragma once

#include <functional>
#include <span>

#include "add/batch.h"

namespace add {

// Reads, cuts and hashes the entries, and calls `consume` on the calling thread with their described batches, in the
// entries' order. With several threads the work runs ahead of the calls, within a bound on memory; the fragments are
// the same whatever the number of threads.
void read_in_batches(std::span<Entry* const> entries, const BlockLimits& limits, size_t threads,
                     const std::function<void(const Batch&)>& consume);

}  // namespace add
