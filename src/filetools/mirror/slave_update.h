#pragma once

#include <algorithm>
#include <string>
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

  // The status: 1 when it kept what another mount shows in a surplus folder, 2 when anything failed. It carries on
  // regardless.
  [[nodiscard]] int run();

 private:
  std::vector<const ScannedEntry*> find_surplus();
  bool is_gone_from_master(const ScannedEntry& entry);
  void delete_entry(const ScannedEntry& entry);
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
  std::vector<std::string> kept_mounts_;  // each with its '/'
  int status_ = kStatusOk;
};

}  // namespace mirror
