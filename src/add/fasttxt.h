#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "add/destination.h"
#include "add/fasttxt_file.h"
#include "cli/archiver.h"

namespace add {

// -fasttxt: keeps the CRC-32 of the written file, and of the index file, up to date without reading them back. The
// recorded CRC is trusted only while the file's size and QUICK hash still match the record.
class Fasttxt {
 public:
  // Checks the files against their records; throws Stopped on a mismatch. Under -space it then rebuilds the record,
  // for which it gives up the destination's lock, and the add stops with a warning.
  Fasttxt(Archiver& archiver, Destination& destination);

  // Takes the CRC-32 of what each file has gained, and returns a status.
  int update(uint32_t archive_gain, uint32_t index_gain) const;

 private:
  struct Described {
    std::string file;
    std::string fasttxt;
    bool is_index = false;
    int64_t kept_size = 0;  // how much of the file the add leaves in place
    FasttxtRecord before;   // empty for a new file
  };

  static void makecrc32txt(Archiver& archiver, Destination& destination, Described& described);
  static int update_record(const Described& described, uint32_t gain);
  void trace_archive() const;
  void trace_index(uint32_t gain) const;

  const int64_t header_pos_;
  Described archive_;
  std::optional<Described> index_;
};

}  // namespace add
