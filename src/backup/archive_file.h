#pragma once

// What the commands that change or copy an archive as a whole have in common.

#include <cstdint>
#include <string>

#include "archive/journal_reader.h"
#include "foundation/file.h"

namespace backup {

// The name with ".zpaq" appended, unless it ends with that in any letter case.
[[nodiscard]] std::string with_archive_extension(const std::string& name);

// Reads the versions and fragments of a journal, and none of its files.
[[nodiscard]] JournalSummary read_versions(const std::string& archive, ArchiveIndex& index,
                                           int64_t until = JournalQuery::kNoVersionLimit);

// Keeps writers away from an archive for as long as the result lives: the version that an add is still writing looks
// exactly like one that was abandoned. Throws when one is at work. A file that cannot be opened is not locked.
[[nodiscard]] File lock_archive(const std::string& name);

// Whether what follows the journal's end may be more than the remains of an add: blocks that damage hides from the
// reader, or the start of a version that goes on in a next chunk. Says so when it may.
[[nodiscard]] bool report_valuable_tail(const std::string& archive, const JournalSummary& journal);
// What follows such a report unless the command works on a copy. Returns its status.
[[nodiscard]] int refuse_cut_in_place();

// Shortens the file for good. False, after the reason, when it cannot.
[[nodiscard]] bool cut_file(const std::string& name, int64_t size);
[[nodiscard]] bool cut_file(const File& file, int64_t size);

// A copy vouches for the versions that it keeps (`versions` counts the index's empty first entry too): it must hold as
// many, with a sound journal and sound blocks. False, after the reason, when it does not.
[[nodiscard]] bool is_sound_copy(const std::string& copy, size_t versions);

}  // namespace backup
