/*
 * Turns the parsed record of a run into the query that reads its archive, and keeps the index that
 * results. selection() feeds journal_query(), which adds the version limit and the rules that
 * depend on the command letter, and read_archive() runs that query into the shared `index`.
 * select_last_versions() reads into an index of its own, so `index` stays as it was.
 */
#include "cli/archiver.h"

#include <algorithm>
#include <tuple>

#include "foundation/console.h"
#include "foundation/paths.h"
#include "foundation/work_file.h"

FileSelection Archiver::selection(bool use_to_list) const {
  std::vector<std::string> arguments = files;
  // The shorter list sets the count: files a, b, c with the single -to x give x, b, c, and surplus
  // -to values are ignored.
  if (use_to_list) std::copy_n(to_list.begin(), std::min(to_list.size(), arguments.size()), arguments.begin());
  return {std::move(arguments), only_list, not_list};
}

NameMapping Archiver::name_mapping() const { return {files, to_list, searchfrom, replaceto}; }

JournalQuery Archiver::journal_query(ReadStyle style) const {
  const bool lists = command_letter == 'l' || command_letter == 'i' || command_letter == '5';
  return {.selection = selection(lists),
          .until = until,
          .all = all,
          .versioned_names = style.versioned_names,
          .skip_names = command_letter == 'i' && !g_stat && !g_comment,
          .streaming_date = version_date,
          .quiet = style.quiet,
          .may_be_missing = command_letter == 'a',
          .counts_name_kinds = g_stat && command_letter != '5' && command_letter != '6',
          .reports_long_names = !test_only};
}

JournalSummary Archiver::read_archive(ReadStyle style) {
  index = {};
  finish_stopped_publication(make_part_name(archive, 1));
  return ::read_archive(archive, journal_query(style), index);
}

void Archiver::reset_index() {
  g_freeze.clear();
  index = {};
  edt.clear();
}

VersionComments Archiver::collect_version_comments(std::string_view text) const {
  return ::collect_version_comments(index, text);
}

void Archiver::select_last_versions() {
  if (g_rangelast <= 0) return;
  print_message("50100: You ask the last     %08d versions (...wait...)\n", g_rangelast);
  JournalQuery query = journal_query({.quiet = true});
  // Only the number of versions matters here, so the names are skipped.
  query.skip_names = true;
  ArchiveIndex versions;
  // The command's own reading meets any damage again, and answers for it.
  if (!archive.empty()) std::ignore = ::read_archive(archive, query, versions);
  const int last = static_cast<int>(versions.ver.size()) - 1;
  print_message("50104: Last version present %08d\n", last);
  if (last < g_rangelast) {
    print_notice("50111: Quit because weird vers selection\n");
    stop_with_failure();
  }
  // Both ends count: with 10 as the last version and -range ::3, the range is 8 to 10.
  g_rangefrom = last - g_rangelast + 1;
  g_rangeto = last;
  print_message("50122: From version         %08d to %08d\n", g_rangefrom, g_rangeto);
}
