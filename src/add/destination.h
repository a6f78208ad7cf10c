#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "archive/backup_files.h"
#include "archive/output_archive.h"
#include "cli/archiver.h"
#include "foundation/file.h"
#include "foundation/filesystem.h"

namespace add {

// Where the next version goes.
struct Destination {
  // Of the c block, inside `arcname`.
  int64_t header_pos() const;
  OutputTarget archive_target() const;
  OutputTarget index_target() const;

  std::string pattern;                   // the archive's name
  std::string arcname;                   // the file that receives the version: the archive, or a new part
  int64_t offset = 0;                    // of that file in the stream
  std::optional<int64_t> resume_at;      // when the file exists: the end of its last version
  std::string found_tail;                // and the bytes before it, as the journal was read
  FileInfo before;                       // of the file, when it exists
  int64_t parts = 0;                     // of a multipart archive
  std::vector<FoundPart> earlier_parts;  // those before `arcname`, as the journal was read from them
  bool is_new_part = false;
  engine::Salt salt{};

  std::string index_name;  // the file that gets a copy of the version without its data, if any
  std::optional<int64_t> index_resume_at;
  std::optional<BackupCompanions> backup;

  int read_errors = 0;
  bool first_part_existed = false;
  File lock;  // keeps other adds away
};

// Locks the archive, reads its index into the archiver, and decides. Throws rather than choose a place where a new
// version would harm an older one, could not be found or could not be extracted; throws Stopped once it has named the
// files that an add which did not finish has left in the way.
Destination find_destination(Archiver& archiver, bool quiet);

// Moves an archive that is larger than the limit into the folder of -freeze, so that a new one is begun. Returns a
// status; when the copy fails, the archive stays in use.
[[nodiscard]] int freeze_archive(const std::string& archive, uint64_t size_limit);

}  // namespace add
