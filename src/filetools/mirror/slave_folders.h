#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace mirror {

// The folders below one slave's root, reached through no link: what is written in one stays inside the slave.
// Names begin with the root and end with '/'. Asked in name order, it looks at each folder once.
class SlaveFolders {
 public:
  // The root must exist.
  explicit SlaveFolders(std::string root) : known_(std::move(root)) {}

  bool exists(const std::string& folder);
  // Creates what is missing, in place of a link if need be. Apart from its owner, a new folder is open to no more users
  // than the attribute word allows, if one is given. False, with the reason in errno, on failure.
  [[nodiscard]] bool make(const std::string& folder, int64_t attr = 0);

 private:
  template <typename Step>
  bool descend(const std::string& folder, Step step);

  std::string known_;  // this folder and those above it are real ones
};

}  // namespace mirror
