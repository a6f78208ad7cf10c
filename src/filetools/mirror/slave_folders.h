#pragma once

#include <string>

#include "filetools/mirror/folder_pairing.h"

namespace mirror {

// The folders below one slave's root, reached through no link: what is written in one stays inside the slave.
// Names begin with the root and end with '/'. Asked in name order, it looks at each folder once.
class SlaveFolders {
 public:
  // The slave's root must exist.
  SlaveFolders(const Side& master, const Side& slave) : master_(master), slave_(slave), known_(slave.root) {}

  bool exists(const std::string& folder);
  // Creates what is missing, in place of a link if need be. Apart from its owner, a new folder is open to no more users
  // than the master's.
  [[nodiscard]] bool make(const std::string& folder);

 private:
  template <typename Step>
  bool descend(const std::string& folder, Step step);

  const Side& master_;
  const Side& slave_;
  std::string known_;  // this folder and those above it are real ones
};

}  // namespace mirror
