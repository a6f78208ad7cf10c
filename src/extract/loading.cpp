#include "extract/loading.h"

#include "archive/block_reader.h"
#include "archive/unmatched_names.h"
#include "engine/error.h"
#include "foundation/scoped_override.h"

namespace extract {

void require_versions(const JournalSummary& summary, const char* not_found) {
  // A first version that is damaged is damage, not absence; nor is a first version later than -until.
  if (summary.end_offset > 0 || summary.errors() != 0) return;
  engine::throw_engine_error(summary.limited ? "89683: the archive has no version as early as -until" : not_found);
}

JournalSummary load_index(Archiver& archiver, ReadStyle style, const char* not_found) {
  // What keeps Windows' clutter out of an add must not hide what an archive holds, such as an old one's streams.
  const ScopedOverride stored_clutter(g_forcewindows, true);
  const JournalSummary summary = archiver.read_archive(style);
  require_versions(summary, not_found);
  if (const char* fault = find_block_list_fault(archiver.index)) engine::throw_engine_error(fault);
  return summary;
}

ExcludingLoad load_index_excluding(Archiver& archiver, ReadStyle style, const char* not_found) {
  ExcludingLoad load;
  load.unmatched_exclusions = read_then_drop_excluded(archiver.not_list, archiver.index.dt,
                                                      [&] { load.journal = load_index(archiver, style, not_found); });
  return load;
}

}  // namespace extract
