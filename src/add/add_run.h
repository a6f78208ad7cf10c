#pragma once

#include <cstdint>
#include <optional>

#include "add/destination.h"
#include "add/fasttxt.h"
#include "add/tally.h"
#include "add/version_writer.h"
#include "archive/block_limits.h"
#include "cli/archiver.h"

namespace add {

// How the size of the d blocks gets into the c block.
struct Pass {
  // The first pass of append, which only measures that size: it changes no file and runs no after-add step.
  bool measures = false;
  // The second, which knows it, and so never has to go back in a file.
  std::optional<int64_t> known_csize;
};

// One add, from reading the old archive to the companion files. It holds all the state there is, so any number of
// them may follow each other in one process. The switches must have gone through Settings.
class AddRun {
 public:
  // Reads the old archive and holds its lock. Like run(), it throws Stopped or a std::exception on failure.
  explicit AddRun(Archiver& archiver, Pass pass = {});

  // Returns the status. Whatever happens, the versions that the archive had before stay intact.
  int run();

  // The size of the version's d blocks, after run().
  int64_t csize() const { return csize_; }

 private:
  bool counts_only() const { return pass_.measures; }
  void require_unique_comment() const;
  void require_same_format() const;
  void require_sound_journal() const;
  int write_version();
  OutputTarget adapt(OutputTarget target) const;
  OutputTarget output_target() const;
  void trace_pass() const;
  void write_journal(const VersionJob& job, OutputArchive& out, OutputArchive* index);
  void undo_empty_version(OutputArchive& out);
  int finish(int status);

  Archiver& archiver_;
  const Pass pass_;
  const BlockLimits limits_;
  Destination destination_;
  std::optional<Fasttxt> fasttxt_;
  Tally tally_;
  int64_t csize_ = 0;
  uint32_t archive_crc32_ = 0;  // of what the files have gained, under -fasttxt
  uint32_t index_crc32_ = 0;
};

}  // namespace add
