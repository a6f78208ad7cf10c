/*
 * Completes the index file and the hash list of a backup whose last part is not listed yet. The
 * place of the last version in the index file is computed from the parts, and the version is
 * copied there if it alone is lacking. Afterwards the part is listed.
 */
#include "add/interrupted_backup.h"

#include <algorithm>

#include "add/checktxt.h"
#include "archive/index_file.h"
#include "archive/journal_reader.h"
#include "foundation/console.h"

namespace add {
namespace {

// Where a version lies in an index file.
struct Span {
  int64_t begin;
  int64_t end;
};

// An index file that differs from the parts in any other way is left for testbackup to report: it may be all that
// remains of a lost part.
bool lacks_only(const Version& version, Span span, const Destination& destination) {
  const int64_t salt_size = g_key ? std::ssize(destination.salt) : 0;
  const int64_t size = std::max(destination.index_resume_at.value_or(0), salt_size);
  if (size < span.begin || size > span.end) return false;
  // Too little of the version is there to be worth reading, so it counts as lacking.
  if (size < span.begin + kCBlockSize) return true;

  ArchiveIndex index;
  const JournalSummary journal = read_archive(destination.index_name, {.skip_names = true, .quiet = true}, index);
  // A torn version may be replaced only if the intact journal before it ends exactly where this
  // version begins.
  if (journal.uncommitted) return journal.end_offset == span.begin;
  return size < span.end && index.ver.back().offset == span.begin && index.ver.back().date == version.date;
}

void index_last_version(const ArchiveIndex& index, Destination& destination) {
  const Version& version = index.ver.back();
  const auto data_size = static_cast<int64_t>(index.cblock_bytes);
  // Stream offsets become index offsets by subtracting the d blocks before them. With a version at
  // 10000, 9500 bytes of d blocks in all and 1500 of them its own, begin is 2000; a stream end of
  // 12000 gives 2500.
  const Span span{.begin = version.offset - (data_size - version.csize), .end = destination.offset - data_size};
  if (version.date == 0 || !lacks_only(version, span, destination)) return;

  print_message("61471: The last backup ended before it updated %s\n", destination.index_name.c_str());
  OutputTarget target = destination.index_target();
  const bool is_first = index.ver.size() == 2;
  if (target.resume_at) target.resume_at = is_first ? 0 : span.begin;
  InputArchive parts(destination.pattern);
  OutputArchive index_file(std::move(target));
  copy_version_to_index(parts, version, destination.offset, index_file);
  index_file.close();
  // The coming add must continue behind the version just copied.
  destination.index_resume_at = span.end;
}

}  // namespace

void finish_interrupted_backup(const ArchiveIndex& index, Destination& destination) {
  if (!destination.backup || destination.parts == 0 || destination.read_errors > 0) return;
  if (!is_last_part_unlisted(destination)) return;
  index_last_version(index, destination);
  // Listing comes last, because an unlisted part is what triggers the repair: if this run is
  // interrupted earlier, the next one tries again.
  list_last_part(destination);
}

}  // namespace add
