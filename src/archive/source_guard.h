#pragma once

#include <span>
#include <string>

// Whether writing `output` could harm the archive of `pattern`: it is one of the archive's parts under any name, or a
// name that the pattern gives a part, such as the next one, which readers would take for a continuation; or it is one
// of the archive's companions under any name: the hash list and the index of a managed backup beside its parts (of
// which a single part stands for the backup), an index file that holds the archive's journal, or a hash list that names
// the backup in its first line. Says so when it could. Throws FileError when it cannot be told.
[[nodiscard]] bool report_harm_to_source(const std::string& output, const std::string& pattern);

// The same for the output of a new managed backup, which may replace an older one's: only `companions` that lie
// elsewhere are added, and an index is known by its name alone, since that of the new backup holds the same journal.
[[nodiscard]] bool report_harm_to_backup(const std::string& output, const std::string& pattern,
                                         std::span<const std::string> companions);
