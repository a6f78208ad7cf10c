// crop: drops the latest versions. An archive only ever grows, so what precedes any version is a whole archive.

#include <algorithm>

#include "archive/source_guard.h"
#include "backup/archive_file.h"
#include "cli/archiver.h"
#include "cli/version_options.h"
#include "engine/key_derivation.h"
#include "foundation/console.h"
#include "foundation/dates.h"
#include "foundation/filesystem.h"
#include "foundation/numbers.h"
#include "foundation/paths.h"
#include "foundation/terminal.h"
#include "foundation/work_file.h"
#include "hash/verified_copy.h"

namespace {

// 0 for a plain archive. A password that the reader had to ask for counts too, so call this after reading.
int64_t salt_size() { return g_key ? static_cast<int64_t>(sizeof(engine::Salt)) : 0; }

// Returns where the last version ends, not counting the salt; 0 without versions.
int64_t print_version_table(const std::vector<Version>& versions, int64_t journal_end) {
  print_message("53244: ---------------------------------------------------------------------------\n");
  print_message("53245: <  Ver  > <  date  > < time > <    version size    > < Offset (w/out encr)>\n");
  int64_t offset = 0;
  for (size_t number = 1; number < versions.size(); ++number) {
    const int64_t end = number + 1 < versions.size() ? versions[number + 1].offset : journal_end;
    offset = end - salt_size();
    print_message("53221: V%08zu %s [%20s] @ %20s\n", number, format_date(versions[number].date, g_utc).c_str(),
                  format_thousands(end - versions[number].offset).c_str(), format_thousands(offset).c_str());
  }
  return offset;
}

// Damage may hide where the last version to keep ends, such as a lost c block, behind which the blocks of its version
// seem to belong to the one before. An archive cut in place cannot be put back, so any damage stops it.
bool knows_end_of_versions(const JournalSummary& journal) {
  if (journal.errors() <= int{journal.truncated}) return true;
  print_message("95495: Damage hides where the versions to keep end: nothing cut\n");
  return false;
}

int crop_in_place(const std::string& archive, int64_t size) {
  if (!confirm_captcha("cropplease", "Crop in place without backup")) return kStatusWarning;
  if (!backup::cut_file(archive, size)) {
    print_message("95460: something wrong truncating!\n");
    return kStatusError;
  }
  print_message("95464: in-place crop done\n");
  return kStatusOk;
}

bool can_take_copy(const std::string& target, int64_t needed) {
  if (!saggiascrivibilitacartella(target)) {
    print_message("95402: sorry -to folder seems not writeable. Use -space to bypass\n");
    return false;
  }
  const int64_t free_bytes = getfreespace(containing_folder(target));
  if (free_bytes >= needed) return true;
  print_separator('*');
  print_message("95410: WARNING FREE SPACE SEEMS %s NEEDED %s -space to bypass\n", format_thousands(free_bytes).c_str(),
                format_thousands(needed).c_str());
  print_separator('*');
  return false;
}

// With a number of `versions` to keep, the copy must hold them whole.
int crop_to_copy(const std::string& archive, int64_t size, const std::string& to, size_t versions) {
  if (is_folder_name(to)) {
    print_message("95394: error -to is a folder, must be a file\n");
    return kStatusError;
  }
  const std::string target = backup::with_archive_extension(to);
  if (report_harm_to_source(target, archive)) return kStatusError;
  if (!g_space && !can_take_copy(target, prendidimensionefile(archive))) return kStatusError;

  print_message("53955: Writing data...\n");
  PendingFile copy(make_unique_name(target));
  if (copy_file_to_folder(archive, copy.path(), into_own_file(copy.file(), g_verify, size)).empty()) {
    print_naming({target}, "95428: ERROR making copy %s\n", target.c_str());
    return kStatusError;
  }
  if (copy.file().size() != size) {
    print_message("95494: Something goest wrong C5\n");
    return kStatusError;
  }
  if (versions > 0 && !backup::is_sound_copy(copy.reading_path(), versions)) return kStatusError;
  copy.publish(Replace::kNo);
  print_message("95444: DONE on %s (%s)\n", copy.name().c_str(), format_thousands(size).c_str());
  return kStatusOk;
}

// The size that the file is to have; nothing, after a message, when it cannot be cut there.
std::optional<int64_t> choose_cut_point(const std::string& archive, int64_t end_of_versions) {
  const int64_t offset = given_maxsize() != 0 ? static_cast<int64_t>(given_maxsize()) : end_of_versions;
  if (offset == 0) {
    print_message("95381: No version would be kept: -until must keep at least version 1\n");
    return std::nullopt;
  }
  if (g_key) print_message("95448: Due to encrypted archive done a +32 bytes\n");
  const int64_t size = prendidimensionefile(archive);
  if (offset <= size - salt_size()) return offset + salt_size();
  print_message("95449: wheretotrim %s > archivesize %s\n", format_thousands(offset + salt_size()).c_str(),
                format_thousands(size).c_str());
  return std::nullopt;
}

}  // namespace

int Archiver::crop() {
  if (has_wildcards(archive)) {
    print_message("95396: Cannot work on multipart archive\n");
    return kStatusError;
  }
  if (g_kill && !g_force && to_list.size() != 1) {
    print_message("95346: Need a -to for the output\n");
    return kStatusError;
  }
  if (given_maxsize() != 0 && until != kNoVersionLimit) {
    print_message("95347: -maxsize cuts at a size and -until after a version: give only one of them\n");
    return kStatusError;
  }
  finish_stopped_publication(archive);
  const File lock = g_kill && g_force ? backup::lock_archive(archive) : File();
  const JournalSummary journal = backup::read_versions(archive, index, until);
  if (journal.missing) return kStatusError;
  const int damage = journal.status();  // the reader has named each damaged block

  const int64_t end_of_versions = print_version_table(index.ver, journal.end_offset);
  // A date has chosen its versions in the reading already.
  if (const int64_t versions = std::ssize(index.ver) - 1;
      until != kNoVersionLimit && !is_until_date(until) && until > versions) {
    print_message("95434: -until %s too big (> maxversion %s) => exit\n", format_thousands(until).c_str(),
                  format_thousands(versions).c_str());
    return kStatusError;
  }
  // The next add would find the parts longer than the index, and take their versions back.
  if (index.lacks_data() && g_kill && g_force) {
    print_naming({archive},
                 "95398: %s is the index of a multipart archive, whose versions are in its parts: "
                 "nothing cut. Crop a copy with -to\n",
                 archive.c_str());
    return kStatusError;
  }
  const bool loses_data = given_maxsize() == 0 && backup::report_valuable_tail(archive, journal);
  if (!g_kill) {
    print_message("95386: no -kill, this is just a dry run\n");
    return damage;
  }
  const std::optional<int64_t> size = choose_cut_point(archive, end_of_versions);
  if (!size) return kStatusError;
  if (g_force) {
    if (given_maxsize() == 0 && !knows_end_of_versions(journal)) return kStatusError;
    return std::max(loses_data ? backup::refuse_cut_in_place() : crop_in_place(archive, *size), damage);
  }
  const size_t versions = given_maxsize() == 0 ? index.ver.size() : 0;
  return std::max(
      {crop_to_copy(archive, *size, to_list[0], versions), loses_data ? kStatusWarning : kStatusOk, damage});
}
