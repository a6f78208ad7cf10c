#pragma once

// The files of a managed backup named FOLDER/N.zpaq:
//
//   FOLDER/N_00000001.zpaq ...    the parts, one for each run
//   N_00000000_backup.txt         the hash list: a header line, then one line for each part
//   N_00000000_backup.index       the journal of all parts without their data
//   N_00000000.pid                exists while a backup runs
//
// The last three lie beside the parts, unless -index names another folder for them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "archive/parts.h"

// "FOLDER/N_????????.zpaq" for the name that the user gave; a bare name lies in "./".
std::string backup_part_pattern(const std::string& name);

struct BackupCompanions {
  std::string hash_list;
  std::string index;
  std::string pid_file;
};
BackupCompanions backup_companions(const std::string& pattern, const std::optional<std::string>& index_folder);

// What the header line of a hash list holds.
inline constexpr std::string_view kBackupListSignature = "$kelvarium backupfile|";
// One part's line, with its line end. `hash` is written in lower case.
std::string format_backup_list_line(const std::string& hash, const std::string& checktxt, int64_t size,
                                    const std::string& quick, const std::string& part);

// The number in a name that ends with "_", eight digits and ".zpaq"; -1 for any other name.
int backup_part_number(const std::string& name);
// "FOLDER/N_????????.zpaq" for a part named so; empty for a name that is none.
std::string backup_of_part(const std::string& name);
// Whether the file is named like a part (or part 0) of the backup. `mask` is its pattern, or its name N.
bool multipart_name_matches(const std::string& name, const std::string& mask);

// The parts in the pattern's folder, holes or not, in order.
std::vector<FileEntry> scan_backup_parts(const std::string& pattern);

using BackupPartSet = PartArray;
// Reports a hole, and leaves it to the caller to refuse.
BackupPartSet build_backup_part_set(const std::string& pattern);
