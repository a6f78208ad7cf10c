/*
 * Prints the versions of an archive, with their dates, comments and growth, and lets a command
 * pick a version by its comment. Archiver::info reads the index, gathers the matching comments and
 * prints them; select_version_by_comment builds on it and therefore finds the index filled when it
 * looks for the one match.
 */
#include "inspect/versions.h"

#include "foundation/console.h"
#include "foundation/dates.h"
#include "foundation/numbers.h"

namespace inspect {
namespace {

constexpr char kInfoCommand = 'i';
constexpr char kTableRule[] = "--------------------------------------------------------------------------";

bool is_version_wanted(int64_t version, int64_t last) {
  // The last versions take precedence over a range: with 10 versions and g_rangelast 3, those
  // above 7 pass, which are 8, 9 and 10.
  if (g_rangelast > 0) return version > last - g_rangelast;
  return g_rangefrom <= 0 || (version >= g_rangefrom && version <= g_rangeto);
}

void print_enumerator(const VersionComments& comments) {
  print_message("\n");
  print_message("53193: Version(s) enumerator\n");
  for (const auto& [version, text] : comments.by_version) print_naming({text}, "%08d <<%s>>\n", version, text.c_str());
}

void print_version_table(const ArchiveIndex& index, const VersionComments& comments, int64_t end_offset) {
  print_message("53244: %s\n", kTableRule);
  print_message("53245: <  Ver  > <  date  > < time >  < added > <removed>    <    bytes added   >\n");
  print_message("53246: %s\n", kTableRule);
  // Entry 0 is not listed, so the highest number is one less than the size. The cast comes before
  // the subtraction, which gives -1 and no rows for an empty index.
  const int last = static_cast<int>(index.ver.size()) - 1;
  for (int number = 1; number <= last; ++number) {
    if (!is_version_wanted(number, last)) continue;
    const Version& version = index.ver[number];
    print_message("53221: V%08d %s ", number, format_date(version.date, g_utc).c_str());
    print_message(" +%08d -%08d -> %20s", version.updates, version.deletes,
                  format_thousands(bytes_added_by(index, number, end_offset)).c_str());
    if (comments.by_version.contains(number)) {
      const std::string& comment = comments.by_version.at(number);
      print_naming({comment}, " <<%s>>", comment.c_str());
    }
    if (version.damaged) print_message(" damaged");
    print_message("\n");
  }
}

}  // namespace

int64_t bytes_added_by(const ArchiveIndex& index, size_t version, int64_t end_offset) {
  // With offsets 1000 and 1400 and the end at 1900, the first of the two versions added 400 bytes
  // and the last one 500.
  return (version + 1 < index.ver.size() ? index.ver[version + 1].offset : end_offset) - index.ver[version].offset;
}

int select_version_by_comment(Archiver& archiver, const CommentComplaints& complaints) {
  if (archiver.info() == kStatusError) return kStatusError;
  const int version = archiver.collect_version_comments(archiver.comment).found;
  // The field holds either a version number or one of these two markers, so both must be ruled out
  // before it is used as a version.
  if (version == VersionComments::kNone || version == VersionComments::kSeveral) {
    const char* complaint = version == VersionComments::kNone ? complaints.none : complaints.several;
    print_message("%s <<%s>>\n", complaint, archiver.comment.c_str());
    return kStatusWarning;
  }
  // The index was read without this limit, so it is reset and the command has to read the archive
  // again.
  archiver.until = version;
  archiver.reset_index();
  return kStatusOk;
}

}  // namespace inspect

int Archiver::info() {
  // Without an archive name nothing is read, and the summary marked as missing supplies the
  // status.
  const JournalSummary journal =
      archive.empty() ? JournalSummary{.missing = true} : read_archive({.versioned_names = true});
  const VersionComments comments = collect_version_comments(comment);
  if (command_letter != inspect::kInfoCommand) inspect::print_enumerator(comments);
  if (all != 0) inspect::print_version_table(index, comments, journal.end_offset);
  return journal.status();
}
