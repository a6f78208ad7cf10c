#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "archive/index.h"
#include "archive/journal_reader.h"
#include "archive/name_mapping.h"
#include "archive/version_comments.h"
#include "foundation/run_end.h"
#include "foundation/selection.h"
#include "options/options.h"

// How a command wants the journal read; see JournalQuery.
struct ReadStyle {
  bool versioned_names = false;
  bool quiet = false;
};

// The record of one run, and the table of contents of the commands. Each command's method is defined in the command's
// folder and returns the exit status. Commands reach each other only through these methods.
class Archiver {
 public:
  static constexpr int64_t kNoVersionLimit = JournalQuery::kNoVersionLimit;

  // cli/
  // Fills the record and the options. A result above 0 ends the run with that status.
  int parse_command_line(int argc, const char* const* argv);
  int dispatch_command();

  // Steps that commands share
  // The file arguments, -only and -not as they stand now; with `use_to_list`, each -to in place of its argument.
  FileSelection selection(bool use_to_list = false) const;
  NameMapping name_mapping() const;
  // What the command line asks of a journal. Change it and call ::read_archive to read another archive or selection.
  JournalQuery journal_query(ReadStyle style = {}) const;
  // Replaces `index` by that of `archive`.
  [[nodiscard]] JournalSummary read_archive(ReadStyle style = {});
  // Empties `index`, `edt` and -freeze.
  void reset_index();
  VersionComments collect_version_comments(std::string_view text = {}) const;
  // Turns -range ::N into version numbers. Stops the run when the archive has fewer versions.
  void select_last_versions();

  // add/
  int add();
  int add_home();
  int append();

  // extract/
  int run_on_jolly_archives();  // x and t, on one archive or on all that match `archive_pattern`
  int extract();
  int e();
  int test();
  int verify(bool read_archive_first);
  int w();

  // inspect/
  int list();
  int info();
  int fzf();
  int dirsize();
  int testverify();  // compares the archive with the folders
  int collision(bool every_version);
  // For add -collision. In `edt`, each file that add has just read has its fragments in `ptr` and its CRC-32 text in
  // `hexhash`. Warns of suspects, may add them again, and returns the status that this gives the add.
  int check_added_collisions();
  int dump();

  // refdecoder/
  int paranoid_test();

  // backup/
  int backup();
  int testbackup();
  int consolidatebackup();
  int merge();
  int trim();
  int crop();
  int password();
  int zfslist();
  int zfspurge();
  int zfssize();
  int zfsadd();
  int zfsbackup();
  int zfsreceive();
  int zfsrestore();
  int zfsproxbackup();
  int zfsproxrestore();

  // filetools/
  int sum();
  int dedup();
  int hash();
  int versum();
  int dir();
  int find();
  int decimation();
  int compare_dirs(bool size_mode, bool from_robocopy);
  int robocopy();
  int cp();
  int utf();
  int delete_empty_dirs();
  int fill();
  int kill();
  int redu();
  int one_on_one();
  int rsync();
  int last();
  int last2();
  int isopen();
  int pause();

  // selftest/
  int autotest();
  int benchmark();
  int update();

  // The invocation
  std::string argv0;
  std::string exe_path;

  // What to work on
  std::string archive;
  std::string archive_pattern;
  std::vector<std::string> files;
  std::vector<std::string> gone;  // under -dataset: what ZFS reports removed, named as `files` are
  std::vector<std::string> to_list;
  std::vector<std::string> only_list;
  std::vector<std::string> not_list;
  std::string not_value;  // the last -not value that begins with '='
  std::string searchfrom;
  std::string replaceto;

  // Which versions
  int64_t until = kNoVersionLimit;  // a version number or a decimal date
  uint32_t all = 0;                 // the width of the version prefix; 0: only the last version
  std::string comment;

  // How to write
  std::string method;
  uint32_t fragment = 6;  // log2 of the average fragment size in KiB
  int64_t version_date = 0;
  std::optional<std::string> index_folder;
  std::string checktxt;
  std::string fasttxt;
  std::string repack;
  std::optional<PasswordKey> key2;  // for the archive that `password` or -repack writes

  // Other options
  uint32_t threads = 0;
  uint32_t limit = 0;
  int32_t summary = -1;
  int32_t filelength = 0;
  int32_t dirlength = 0;
  bool test_only = false;
  std::string snapshot;

  // What has been read
  ArchiveIndex index;
  DTMap edt;  // the files found on disk
};
