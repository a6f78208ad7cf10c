// fzf: the bare names of the files, for other programs to read.

#include "archive/journal_format.h"
#include "archive/parts.h"
#include "archive/version_comments.h"
#include "cli/archiver.h"
#include "foundation/console.h"
#include "foundation/paths.h"
#include "foundation/scoped_override.h"
#include "foundation/text.h"

namespace {

constexpr int kStatusUnusable = 255;

// Standard output is left to the names, so the version is found without a word there.
int select_version_quietly(Archiver& archiver) {
  if (archiver.read_archive({.versioned_names = true, .quiet = true}).missing) return kStatusError;
  const int version = archiver.collect_version_comments(archiver.comment).found;
  if (version == VersionComments::kNone || version == VersionComments::kSeveral) {
    const ScopedOverride to_standard_error(g_stdout, true);
    print_notice_naming({archiver.comment}, "%s <<%s>>\n",
                        version == VersionComments::kNone ? "88130: cannot find version comment"
                                                          : "88135: multiple match for version comment",
                        archiver.comment.c_str());
    return kStatusWarning;
  }
  archiver.until = version;
  archiver.reset_index();
  return kStatusOk;
}

}  // namespace

int Archiver::fzf() {
  if (find_parts(archive).empty() || (g_comment && comment.empty())) return kStatusUnusable;
  if (g_comment) {
    if (const int status = select_version_quietly(*this); status != kStatusOk) return status;
  }
  const JournalSummary journal = read_archive({.versioned_names = true, .quiet = true});
  for (const auto& [name, entry] : index.dt) {
    // A deletion is no file, in any version.
    if (entry.date == 0 || is_folder_name(name) || contains(name, ":$DATA")) continue;
    print_raw(shown_versioned_name(name, all) + '\n');
  }
  return journal.status();
}
