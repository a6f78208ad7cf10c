#pragma once

// -paranoid, -flat, -utf, -fix255 and -fixeml: other names for files whose own would not do on the target.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "archive/index.h"

namespace extract {

// Whether any switch asks for it. -fixeml only modifies -utf.
bool rewrites_names();
// Whether files lose their folders.
bool flattens_names();
void warn_name_rewriting();

std::string shorten_eml_name(std::string_view name);

// Names the entries of one run, in the table's order: numbers and collision suffixes count up.
class NameRewriter {
 public:
  // `filelength` is the option's value.
  explicit NameRewriter(int32_t filelength);

  std::string make_extract_name(const std::string& stored_name, const DT& entry);

 private:
  struct NameParts {
    std::string folder, stem, extension;
  };

  std::string paranoid_name(const std::string& stored_name, const DT& entry);
  std::string flat_name(const std::string& stored_name, const NameParts& parts);
  std::string repaired_name(const std::string& stored_name, NameParts parts);
  std::string shrink_folder(const std::string& folder) const;
  std::string collision_suffix(const std::string& stored_name, std::string candidate);

  const int length_limit_;
  int name_counter_ = 0;
  std::map<std::string, std::string> used_names_;  // to the stored name that took it first
};

}  // namespace extract
