#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/archiver.h"
#include "foundation/scoped_override.h"

namespace add {

bool is_backup_run();

// Refuses switches that contradict each other, and for as long as it lives gives those that yield to others the value
// that add works with. Throws Stopped, or an engine error.
class Settings {
 public:
  explicit Settings(Archiver& archiver);

  // Under -freeze, -maxsize bounds the archive and not the files to add.
  uint64_t archive_size_limit() const { return archive_size_limit_; }

 private:
  uint64_t archive_size_limit_ = 0;
  ScopedOverride<bool> filelist_{g_filelist, g_filelist};
  ScopedOverride<bool> paranoid_{g_paranoid, g_paranoid};
  ScopedOverride<bool> nodedup_{g_nodedup, g_nodedup};
  ScopedOverride<uint32_t> buffer_{g_buffer, g_buffer};
  ScopedOverride<uint64_t> maxsize_{g_maxsize, g_maxsize};
  ScopedOverride<uint32_t> fragment_;
  ScopedOverride<std::vector<std::string>> files_;
};

// Throws Stopped when the folder of -ifexist is missing.
void require_ifexist_folder();

}  // namespace add
