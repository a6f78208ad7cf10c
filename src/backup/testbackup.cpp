// testbackup: checks the parts of a managed backup against its hash list and its index, without decompressing data.

#include "backup/backup_set.h"
#include "backup/checksum_file.h"
#include "backup/index_check.h"
#include "backup/part_check.h"
#include "cli/archiver.h"
#include "foundation/console.h"
#include "foundation/filesystem.h"
#include "foundation/paths.h"
#include "foundation/progress.h"

namespace backup {
namespace {

// Why the command line cannot be honoured; null when it can.
const char* objection_to_test(const Archiver& archiver) {
  // Must stay the first test: the next one reads files[0], which exists only when the count is
  // right.
  if (archiver.files.size() != 1) return "84029: estbackup require one file parameter\n";
  if (has_wildcards(archiver.files[0])) return "84364: Do not use ? for backups\n";
  if (archiver.to_list.size() > 1) return "84034: testbackup require zero or one -to (where are the zpaqs?)\n";
  return nullptr;
}

// A missing folder fails the test, whereas leaving out -paranoid only brings a warning.
bool check_index_folder(const std::string& folder) {
  print_verbose("90131: -index automagically managed g_backuposition |%s|\n", folder.c_str());
  if (!direxists(folder)) {
    print_naming({folder}, "90134: the folder (of -index) need to (already) exists %s\n", folder.c_str());
    return false;
  }
  if (g_paranoid) return true;
  set_color_yellow();
  print_message("90143: *** WARNING: due to -index YOU SHOULD REALLY USE -paranoid ***\n");
  reset_color();
  return true;
}

// Compares folders, not file names: a list recorded as /a/x.txt and now at /a/y.txt passes
// quietly, while one at /b/x.txt is warned about. Without a recorded name there is nothing to
// compare. The result of the test is not affected.
void warn_if_moved(const std::string& hash_list) {
  const std::string original = read_original_name(hash_list);
  if (original.empty() || extract_path(original) == extract_path(hash_list)) return;
  set_color_yellow();
  print_message("90209: *** WARNING: original backup path <<%s>> != current index path <<%s>>\n",
                extract_path(original).c_str(), extract_path(hash_list).c_str());
  print_message("90210: *** I highly recommend using -paranoid! ***\n");
  set_color_red();
  print_message("90211: *** I highly recommend using -paranoid! ***\n");
  reset_color();
  print_message("90212: *** I highly recommend using -paranoid! ***\n");
}

// A stage that returns false has said why.
class BackupTest {
 public:
  // The parts are looked for in the -to folder when one is given, and otherwise beside the
  // pattern. The archiver and the set are kept by reference, so both must outlive this object.
  BackupTest(const Archiver& archiver, const BackupSet& set)
      : archiver_(archiver),
        set_(set),
        folder_(archiver.to_list.empty() ? extract_path(set.pattern) : add_trailing_slash(archiver.to_list[0])) {}

  // Each stage relies on those before it. The list must be loaded before its parts can be
  // examined, and the parts must be renamed into folder_ before their sizes and hashes are read
  // there. The hashing comes after the checks that can rule a backup out sooner.
  bool run() {
    if (!has_first_part_and_list()) return false;
    if (!g_paranoid) warn_if_moved(set_.companions.hash_list);
    print_separator('=');
    if (!has_no_holes() || !load_list() || !are_holes_filled(list_.parts)) return false;

    relocate_parts(list_.parts, folder_, archiver_.name_mapping());
    if (!have_listed_sizes(list_.parts) || !is_list_complete() || !passes_checktxt()) return false;
    const bool hashes_match = have_listed_hashes(list_, archiver_.threads, start_ms_);
    // Evaluated into its own variable, so a hash mismatch does not keep the index from being
    // checked and reported too. Without -paranoid the index is not examined and counts as
    // matching.
    const bool index_matches = !g_paranoid || index_describes_parts(set_.companions.index, set_.pattern);
    return hashes_match && index_matches;
  }

 private:
  bool has_first_part_and_list() const {
    if (!fileexists(set_.first_part)) {
      print_naming({set_.first_part}, "84398: Cannot find first zpaq %s\n", set_.first_part.c_str());
      return false;
    }
    if (fileexists(set_.companions.hash_list)) return true;
    print_naming({set_.companions.hash_list}, "84406: Cannot find backup file %s\n", set_.companions.hash_list.c_str());
    return false;
  }

  bool has_no_holes() const {
    const bool good = build_backup_part_set(set_.pattern).no_holes;
    print_message("%s", good ? "84424: Multipart backup looks good\n" : "84426: Multipart backup NOT GOOD\n");
    return good;
  }

  // An empty list is a failure, since the later stages would otherwise have nothing to compare and
  // could pass. Only after success does list_ hold the parts that those stages use.
  bool load_list() {
    std::optional<HashList> list = read_hash_list(set_.companions.hash_list);
    if (!list) return false;
    list_ = std::move(*list);
    if (list_.parts.empty()) print_message("84223: No part to check in the backup file\n");
    return !list_.parts.empty();
  }

  // With a nonzero g_rangefrom the comparison is skipped and the list counts as complete.
  bool is_list_complete() const { return g_rangefrom != 0 || are_all_listed(list_.parts, set_.pattern); }

  // Passes without comparing unless the option is on and a checksum file is named.
  bool passes_checktxt() const {
    return !g_checktxt || archiver_.checktxt.empty() ||
           agrees_with_checksum_file(list_.parts, set_.pattern, archiver_.checktxt);
  }

  const Archiver& archiver_;
  const BackupSet& set_;
  const std::string folder_;  // of the parts to check, which may be a copy
  // Taken at construction, so the time behind the reported speed includes the stages that run
  // before hashing.
  const int64_t start_ms_ = now_ms();
  HashList list_;
};

}  // namespace
}  // namespace backup

int Archiver::testbackup() {
  if (const char* objection = backup::objection_to_test(*this)) {
    // Leaving here on any objection is what makes the uses of files[0] below valid.
    print_message("%s", objection);
    return kStatusError;
  }
  if (extract_path(files[0]).empty()) print_naming({files[0]}, "57068: fixed filename ./%s\n", files[0].c_str());
  const backup::BackupSet set(files[0], index_folder);
  // Must precede finish_stopped_consolidation, so that a set which another run seems to be working
  // on is left untouched.
  if (set.seems_running())
    return quit_for_pid_file(set, "85144: Quit because backup seems running. -space to bypass\n");
  set.finish_stopped_consolidation();
  // The folder is checked only when -index was given; the left operand also guards the
  // dereference.
  if (index_folder && !backup::check_index_folder(add_trailing_slash(*index_folder))) return kStatusError;
  return backup::BackupTest(*this, set).run() ? kStatusOk : kStatusError;
}
