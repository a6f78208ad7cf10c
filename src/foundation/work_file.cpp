#include "foundation/work_file.h"

#include <unistd.h>

#include <cerrno>
#include <utility>

#include "foundation/filesystem.h"

WorkFile::WorkFile(const std::string& wanted_path, mode_t mode) {
  const auto hold = hold_off_interrupt();
  do {
    path_ = make_unique_name(wanted_path);
    file_ = File::create_exclusive(path_, mode);
  } while (!file_ && errno == EEXIST);
  discards_ = static_cast<bool>(file_);
}

void WorkFile::keep() {
  const auto hold = hold_off_interrupt();
  discards_ = false;
}

void WorkFile::discard() {
  const auto hold = hold_off_interrupt();
  if (std::exchange(discards_, false)) unlink(path_.c_str());
}
