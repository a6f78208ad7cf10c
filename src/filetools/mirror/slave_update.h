#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "filetools/mirror/file_mirror.h"
#include "filetools/mirror/folder_pairing.h"
#include "filetools/mirror/mirror_report.h"
#include "filetools/mirror/slave_folders.h"
#include "filetools/mirror/touch_pass.h"
#include "foundation/filesystem.h"
#include "foundation/run_end.h"

namespace mirror {

// Gives one slave the master's content: deletes what the master is known not to have, then copies what differs.
// Without -kill it only counts. The final modes and dates of the folders are left to touch_folders.
class SlaveUpdate {
 public:
  // The slave's root must be a folder.
  SlaveUpdate(const Side& master, NumberedSlave& slave, FileMirror& files, MirrorReport& report);

  // The status: 1 when it kept a folder in a surplus one, which another mount shows or its scan did not enter, 2 when
  // anything failed or a file stayed there that the scan did not find so. It carries on regardless.
  [[nodiscard]] int run();

 private:
  std::vector<const ScannedEntry*> find_surplus();
  bool is_gone_from_master(const ScannedEntry& entry);
  void delete_entry(const ScannedEntry& entry);
  ConfinedFolder::Deletion remove_from_disk(const ScannedEntry& entry);
  void keep_entry(const std::string& path, const struct stat& status);
  bool is_kept(const std::string& name) const;
  void report_failed_deletion(const std::string& name);
  void copy_entry(const EntryPair& pair);
  void make_folder(const std::string& folder, Profile::Step step);
  FileMirror::Outcome update_file(const EntryPair& pair, const std::string& destination);
  void count_file(const ScannedEntry& file, FileMirror::Outcome outcome);
  void worsen(int status) { status_ = std::max(status_, status); }

  const Side& master_;
  const Side& slave_;
  FileMirror& files_;
  MirrorReport& report_;
  const std::vector<EntryPair> pairs_;
  SlaveFolders folders_;
  std::unordered_map<std::string_view, const FileInfo*> surplus_files_;  // by name, as the slave's scan found them
  std::unordered_set<std::string> kept_;          // what a deletion left in place; a folder with its '/'
  std::unordered_set<std::string> holding_kept_;  // the folders above those
  std::string deleted_folder_;                    // the last surplus folder that went with all it held
  int status_ = kStatusOk;
};

}  // namespace mirror
