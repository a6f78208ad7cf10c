#pragma once

#include <string>

#include "filetools/mirror/folder_pairing.h"
#include "foundation/filesystem.h"

namespace mirror {

// The folders below one slave's root, reached through no link: what is written in one stays inside the slave.
// Names begin with the root and end with '/'. Asked in name order, it looks at each folder once.
class SlaveFolders {
 public:
  // The slave's root must exist. Only the folders in `known` are reached, and those that it makes join them: no
  // folder of the master's or of another tool's that is mounted or moved into the slave after its scan.
  SlaveFolders(const Side& master, const Side& slave, FileIdentities& known);

  // The slave as it was opened here, the one way to change what lies below it.
  const ConfinedFolder& root() const { return root_; }
  // Whether the root as opened is the folder that the slave's scan walked, or, for a slave made since, lies in no
  // folder of the master. When not, it leads nowhere: the master may lie behind its name now.
  bool is_scanned_root() const { return is_scanned_root_; }

  bool exists(const std::string& folder);
  // Creates what is missing, in place of a link if need be, each folder in its parent as reached from the root. Apart
  // from its owner, a new folder is open to no more users than the master's.
  [[nodiscard]] bool make(const std::string& folder);
  // Whether this run made the folder, or one above it, which was empty then: it holds nothing that a scan missed.
  bool is_new(const std::string& folder) const { return !made_.empty() && folder.starts_with(made_); }

 private:
  template <typename Step>
  bool descend(const std::string& folder, Step step);
  bool make_real_folder(const std::string& path);

  const Side& master_;
  const Side& slave_;
  ConfinedFolder root_;
  bool is_scanned_root_;
  std::string known_;  // this folder and those above it are real ones
  std::string made_;   // the last folder that make created, with its '/'
};

}  // namespace mirror
