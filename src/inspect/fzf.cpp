// fzf: the bare names of the files, for other programs to read.

#include "archive/journal_format.h"
#include "archive/parts.h"
#include "cli/archiver.h"
#include "foundation/console.h"
#include "foundation/paths.h"
#include "foundation/text.h"
#include "inspect/versions.h"

namespace {

constexpr int kStatusUnusable = 255;

}  // namespace

int Archiver::fzf() {
  if (find_parts(archive).empty() || (g_comment && comment.empty())) return kStatusUnusable;
  if (g_comment) {
    const int status = inspect::select_version_by_comment(
        *this, {"88130: cannot find version comment", "88135: multiple match for version comment"});
    if (status != kStatusOk) return status;
  }
  const JournalSummary journal = read_archive({.versioned_names = true, .quiet = true});
  for (const auto& [name, entry] : index.dt) {
    if ((entry.date == 0 && all == 0) || is_folder_name(name) || contains(name, ":$DATA")) continue;
    print_raw(shown_versioned_name(name, all) + '\n');
  }
  return journal.status();
}
