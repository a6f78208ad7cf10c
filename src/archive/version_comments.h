#pragma once

// add -comment labels a version with a deletion record named "VCOMMENT 00000003 the text:$DATA".

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "archive/index.h"

std::string version_comment_name(uint32_t version, std::string_view text);
// Nothing unless the name, without any version prefix, has exactly that shape.
std::optional<VersionComment> parse_version_comment(std::string_view name);

struct VersionComments {
  static constexpr int kNone = 0;
  static constexpr int kSeveral = -1;

  std::map<int, std::string> by_version;
  int found = kNone;  // the version, when exactly one comment matched
};

// The comments that equal `text` whatever their case, or all of them when it is empty.
VersionComments collect_version_comments(const ArchiveIndex& index, std::string_view text);
