/*
 * Re-reads a chunk's files from disk and compares their hashes with those stored in the archive.
 * verify_extracted_files fills a HashCheck with the complete files that have a usable stored hash,
 * runs it on several threads and prints a report when something is wrong or under g_verbose. Under
 * g_paranoid, purge then goes through the same list, deletes the files that matched and tries to
 * remove the chunk's folder. The check must have run before purge, which judges by the hashes that
 * were found.
 */
#include "extract/chunk_verification.h"

#include "archive/attr_extension.h"
#include "extract/folder_cursor.h"
#include "extract/hash_check.h"
#include "extract/target_folder.h"
#include "foundation/console.h"
#include "foundation/numbers.h"
#include "foundation/progress.h"
#include "foundation/run_end.h"
#include "options/options.h"

namespace extract {

namespace {

const HashCheckVoice kVoice{.thread_share = "67216",
                            .not_found = "67262",
                            .good = "67280",
                            .shows_good = g_debug,
                            .differs = "67290",
                            .ok_row = "67320",
                            .fail_row = "67330",
                            .missing_row = "67327",
                            .speed = "67337",
                            .name_width = 8,
                            .fail_mark = " ***"};

constexpr const char* kGuruBanner =
    "\n\n"
    " #####  #     # ######  #     #\n"
    "#     # #     # #     # #     #\n"
    "#       #     # #     # #     #\n"
    "#  #### #     # ######  #     #\n"
    "#     # #     # #   #   #     #\n"
    "#     # #     # #    #  #     #\n"
    " #####   #####  #     #  ##### \n"
    "\n\n";

void begin_line() {
  print_separator(' ');
  print_message("\r");
}

void print_report(const HashCheck& check) {
  if (!g_verbose) print_message("\n");
  print_separator('-');
  check.print_rows(check.files().size(), g_verbose);
  print_separator('-');
  check.print_speed();
}

// False for a file that stays on disk, whether it did not match or could not be deleted. A
// mismatch without a found hash gives no message here.
bool delete_if_matching(const CheckedFile& file, FolderCursor& cursor) {
  if (!file.matches()) {
    if (!file.found.empty() && g_verbose)
      print_naming({file.name.path}, "44697: NON DELETED %s\n", file.name.path.c_str());
    return false;
  }
  if (cursor.remove(file.name)) return true;
  if (g_verbose || !g_output.empty())
    print_naming({file.name.path}, "45256: cannot delete %s\n", file.name.path.c_str());
  return false;
}

// True when the chunk's folder is gone.
bool purge(const std::vector<CheckedFile>& files, const std::string& chunk_folder) {
  print_debug("44950: -paranoid, deleting files with OK matches\n");
  begin_line();
  print_message("67353: Purging ");
  FolderCursor cursor;
  bool all_deleted = true;
  for (size_t i = 0, shown = 0; i < files.size(); ++i) {
    // With 200 files the 20th gives 10 and is printed; the 21st gives 10 again and is not, as
    // `shown` already holds it. An empty list does not enter the loop, so nothing is divided by
    // zero.
    const size_t percent = (i + 1) * 100 / files.size();
    if (percent % 10 == 0 && std::exchange(shown, percent) != percent) print_message("%zu ", percent);
    // &= evaluates its right side even when all_deleted is already false, so one file that stays
    // does not keep the rest from being tried.
    all_deleted &= delete_if_matching(files[i], cursor);
  }
  print_message("\r");
  clear_progress_line();
  if (g_verbose && !all_deleted) print_raw(kGuruBanner);

  print_verbose("44667: removing temp dir (if empty) %s\n", chunk_folder.c_str());
  // Files without a usable stored hash were not in `files` and are still here, as are those that
  // failed above; either kind leaves the folder in place and makes the purge fail.
  if (!removetempdirifempty(chunk_folder)) {
    print_verbose("44719: something left in %s\n", chunk_folder.c_str());
    return false;
  }
  print_debug3("44732: folder removed %s\n", chunk_folder.c_str());
  return true;
}

}  // namespace

int verify_extracted_files(const Plan& chunk, const std::string& chunk_folder, size_t threads) {
  begin_line();
  print_message("67145: VERIFY (=re-read from filesystem) and compare hashes\n");
  if (threads == 1) {
    print_message("41010: not yet implemented (for monothread)\n");
    return kStatusError;
  }
  HashCheck check(kVoice);
  for (const PlannedFile& file : chunk.files()) {
    if (!file.is_complete()) continue;  // named already
    const DecodedExtension stored = decode_attr_extension(file.entry->extension);
    print_debug3("64829: myhashtype %s\n", stored.hashtype.c_str());
    // Null stands both for no usable hash and for an algorithm that the lookup does not find. Such
    // a file goes unchecked and adds no error.
    const HashTypeEntry* type = stored.has_usable_hash() ? find_hash_entry_by_name(stored.algorithm()) : nullptr;
    if (type != nullptr) {
      check.add({file.output, type, stored.hexhash, file.size()});
    } else if (g_verbose) {
      print_naming({file.output.path}, "44695: NO hashtype %s\n", file.output.path.c_str());
    }
  }
  threads = check.thread_count(threads);
  const std::string listed = format_thousands(std::ssize(check.files()));
  print_verbose("67212: Total files %s -> in %03zu threads -> %s to be checked\n", listed.c_str(), threads,
                listed.c_str());
  check.run(threads);
  if (g_verbose || check.status() != kStatusOk) print_report(check);
  // purge is reached under g_paranoid alone, and a folder that stays adds one: a good check with
  // something left over returns 1.
  return check.status() + (g_paranoid && !purge(check.files(), chunk_folder));
}

}  // namespace extract
