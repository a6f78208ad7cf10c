/*
 * Turns a version number and a text into a record name and back, and gathers an index's parsed
 * comments by version.
 */
#include "archive/version_comments.h"

#include <algorithm>

#include "foundation/numbers.h"
#include "foundation/text.h"

namespace {

constexpr std::string_view kPrefix = "VCOMMENT ";
constexpr std::string_view kSuffix = ":$DATA";
constexpr size_t kVersionDigits = 8;
constexpr size_t kMaxTextLength = 65000;

}  // namespace

std::string version_comment_name(uint32_t version, std::string_view text) {
  return std::string(kPrefix)
      .append(format_uint_padded(version, kVersionDigits))
      .append(" ")
      .append(text)
      .append(kSuffix);
}

std::optional<VersionComment> parse_version_comment(std::string_view name) {
  // The prefix holds no colon, so it cannot overlap the suffix and both removals stay within the
  // name.
  if (!name.starts_with(kPrefix) || !name.ends_with(kSuffix)) return std::nullopt;
  name.remove_prefix(kPrefix.size());
  name.remove_suffix(kSuffix.size());
  const std::string digits(name.substr(0, kVersionDigits));
  // The length test comes first to keep the index in range. Eight digits fit an int, so stoi
  // cannot overflow below.
  if (name.size() <= kVersionDigits || name[kVersionDigits] != ' ' || !std::ranges::all_of(digits, is_digit)) {
    return std::nullopt;
  }
  return VersionComment{std::stoi(digits), std::string(name.substr(kVersionDigits + 1, kMaxTextLength))};
}

VersionComments collect_version_comments(const ArchiveIndex& index, std::string_view text) {
  VersionComments result;
  for (const VersionComment& comment : index.comments) {
    if (!text.empty() && !equals_nocase(comment.text, text)) continue;
    // Must precede try_emplace, as the map may hold only earlier matches here. Two comments on
    // version 3 give kSeveral, though the map keeps one entry with the first text.
    result.found = result.by_version.empty() ? comment.version : VersionComments::kSeveral;
    result.by_version.try_emplace(comment.version, comment.text);
  }
  return result;
}
