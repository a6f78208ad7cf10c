// trim: cuts off what follows the last complete block, such as the remains of an add that was killed.

#include <algorithm>

#include "archive/input_archive.h"
#include "archive/source_guard.h"
#include "backup/archive_file.h"
#include "cli/archiver.h"
#include "engine/error.h"
#include "foundation/console.h"
#include "foundation/filesystem.h"
#include "foundation/numbers.h"
#include "foundation/paths.h"
#include "foundation/work_file.h"
#include "hash/verified_copy.h"

namespace {

constexpr char kTrimCommand = '4';

void warn_of_little_space(const std::string& target, int64_t needed) {
  const int64_t free_bytes = getfreespace(containing_folder(target));
  if (free_bytes >= needed) return;
  print_message("\n");
  print_separator('*');
  print_message("53951: WARNING FREE SPACE SEEMS %s NEEDED %s\n", format_thousands(free_bytes).c_str(),
                format_thousands(needed).c_str());
  print_separator('*');
}

// The name that the copy is to have; empty, after a message, when it cannot be written.
std::string choose_copy_name(const std::string& archive, int64_t size, const std::string& to) {
  if (is_folder_name(to)) {
    print_message("33962: error -to is a folder, must be a file\n");
    return "";
  }
  const std::string target = backup::with_archive_extension(to);
  if (report_harm_to_source(target, archive)) return "";
  if (!g_force && !saggiascrivibilitacartella(target)) {
    print_message("33700: sorry -to folder seems not writeable. Use -force to bypass\n");
    return "";
  }
  warn_of_little_space(target, size);
  return make_unique_name(target);
}

// Cuts the archive `name`, or that `copy` of it, at `end`; without `in_earnest` only says where.
int cut_tail(const std::string& name, int64_t end, bool in_earnest, const File* copy = nullptr) {
  print_message("53970: Trim %s at offset %s + %s\n", name.c_str(), format_thousands(end).c_str(), "0");
  if (!in_earnest) {
    print_message("33783: dry run without -to: -kill to execute in-place\n");
    return kStatusWarning;
  }
  if (!(copy ? backup::cut_file(*copy, end) : backup::cut_file(name, end))) {
    print_message("33772: something wrong in trimming\n");
    return kStatusError;
  }
  print_message("34019: DONE on %s (%s)\n", name.c_str(), format_thousands(end).c_str());
  return kStatusOk;
}

// The copy appears only once it has been trimmed and holds its `versions` whole.
int trim_copy(const std::string& archive, int64_t size, int64_t end, const std::string& to, size_t versions) {
  const std::string name = choose_copy_name(archive, size, to);
  if (name.empty()) return kStatusError;
  PendingFile copy(name);
  print_message("53955: DOING COPY (before trimming)\n");
  if (copy_file_to_folder(archive, copy.path(), into_own_file(copy.file(), g_verify)).empty()) {
    print_naming({name}, "33729: ERROR: %s\n", name.c_str());
    return kStatusError;
  }
  const int status = cut_tail(name, end, true, &copy.file());
  if (status != kStatusOk) return status;
  if (!backup::is_sound_copy(copy.reading_path(), versions)) return kStatusError;
  copy.publish(Replace::kNo);
  return kStatusOk;
}

// For "k_004.zpaq", "k_003.zpaq" when it exists: the part that a later part of a multipart archive follows, which
// begins inside the journal. Empty when there is none.
std::string preceding_part(const std::string& name) {
  const size_t name_begins = name.size() - extract_filename(name).size();
  const size_t digits_end = name.find_last_of("0123456789");
  if (digits_end == std::string::npos || digits_end < name_begins) return "";
  const size_t digits_begin = name.find_last_not_of("0123456789", digits_end) + 1;
  const std::string digits = name.substr(digits_begin, digits_end + 1 - digits_begin);
  constexpr size_t kLongestNumber = 18;
  if (digits.size() > kLongestNumber) return "";
  const int64_t number = std::stoll(digits);
  if (number <= 1) return "";
  std::string previous = std::to_string(number - 1);
  previous.insert(0, digits.size() > previous.size() ? digits.size() - previous.size() : 0, '0');
  std::string candidate = name;
  candidate.replace(digits_begin, digits.size(), previous);
  return fileexists(candidate) ? candidate : "";
}

int trim_archive(const std::string& archive, const std::vector<std::string>& to_list) {
  ArchiveIndex index;
  const JournalSummary journal = backup::read_versions(archive, index);
  const int64_t end = journal.end_offset;
  const int64_t size = prendidimensionefile(archive);
  if (size < end) {
    print_message("33771: invalid offset %s vs filesize %s\n", format_thousands(end).c_str(),
                  format_thousands(size).c_str());
    return kStatusError;
  }
  // Damage before the tail, which the reader has named; the tail itself is what trim is for.
  const int damage = journal.errors() > int{journal.truncated} ? kStatusWarning : kStatusOk;
  if (size == end) {
    print_message("33779: Nothing to trim: the archive ends with its last version, at %s\n",
                  format_thousands(size).c_str());
    return damage;
  }
  const bool loses_data = backup::report_valuable_tail(archive, journal);
  if (to_list.empty())
    return std::max(loses_data ? backup::refuse_cut_in_place() : cut_tail(archive, end, g_kill), damage);
  return std::max(
      {trim_copy(archive, size, end, to_list[0], index.ver.size()), loses_data ? kStatusWarning : kStatusOk, damage});
}

}  // namespace

int Archiver::trim() {
  if (files.size() != 1) {
    print_message("33679: TRIM works with ONLY one single .zpaq file (no multipart)\n");
    return kStatusError;
  }
  if (to_list.size() > 1) {
    print_message("33856: TROM -to with only ONE output, please\n");
    return kStatusError;
  }
  const std::string name = backup::with_archive_extension(files[0]);
  print_naming({name}, "53867: TRIMMING on %s\n", name.c_str());
  finish_stopped_publication(name);
  if (index_folder) engine::throw_engine_error("33709: cannot trim with an index");
  if (has_wildcards(name)) {
    print_message("34084: so sorry, this seems a multipart archive, abort\n");
    return kStatusError;
  }
  if (!fileexists(name)) {
    print_naming({name}, "33763: archive does not seems to exists %s\n", name.c_str());
    return kStatusError;
  }
  if (const std::string previous = g_key ? "" : preceding_part(name); !previous.empty() && check_if_password(name)) {
    print_naming({name, previous},
                 "33764: %s does not begin with a block: it is a later part of a multipart archive, "
                 "after %s. Trim takes an archive of one file\n",
                 name.c_str(), previous.c_str());
    return kStatusError;
  }
  // An add that trims its own archive holds the lock already.
  const bool needs_lock = g_kill && to_list.empty() && command_letter == kTrimCommand;
  const File lock = needs_lock ? backup::lock_archive(name) : File();
  return trim_archive(name, to_list);
}
