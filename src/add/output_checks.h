#pragma once

// The last checks before anything is written.

#include <cstdint>
#include <string>
#include <vector>

#include "add/destination.h"

namespace add {

// Stops the add, naming the files that an add which did not finish has left behind the journal. They hold nothing
// committed, and only once they are gone can the next version take their place.
[[noreturn]] void refuse_leftovers(const std::vector<std::string>& names);

// Throws when the archive has come, gone or been replaced since find_destination.
void require_same_archive(const Destination& destination);

// Throws when writing the companion file of that name, if any, would replace the archive, a part or the index.
void require_separate_companion(const Destination& destination, const std::string& name);

// Throws Stopped unless the part numbers left are sure to hold that many bytes in chunks of -chunk.
void require_room_for_chunks(const Destination& destination, int64_t bytes);

// Announces the file, makes its folder, and notes it in a backup's pid file. Throws Stopped.
void prepare_output_folder(const Destination& destination);

}  // namespace add
