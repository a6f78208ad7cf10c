#include "extract/loading.h"

#include "archive/block_reader.h"
#include "engine/error.h"

namespace extract {

JournalSummary load_index(Archiver& archiver, ReadStyle style, const char* not_found) {
  const JournalSummary summary = archiver.read_archive(style);
  // A first version that is damaged is damage, not absence.
  if (summary.end_offset < 1 && summary.errors() == 0) engine::throw_engine_error(not_found);
  if (const char* fault = find_block_list_fault(archiver.index)) engine::throw_engine_error(fault);
  return summary;
}

}  // namespace extract
