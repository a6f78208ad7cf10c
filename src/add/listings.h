#pragma once

// The texts that add makes up and stores beside the files.

#include <cstdint>
#include <deque>
#include <span>
#include <string>

#include "add/entry.h"
#include "cli/archiver.h"
#include "foundation/file.h"

namespace add {

// One line for each entry: its date, size and stored name.
std::string list_entries(std::span<Entry* const> entries);

// -filelist: the same lines under a heading.
void write_file_list(const std::deque<Entry>& entries, int64_t version, File& out);

// -hashdeep: the MD5 of every file of the arguments.
void write_hashdeep_list(Archiver& archiver, const std::string& path);

}  // namespace add
