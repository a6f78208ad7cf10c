/*
 * Tallies the traits of one name that could keep another file system from taking it. The tests are
 * independent, so a name can raise several counters, and the totals grow from call to call.
 */
#include "archive/name_kinds.h"

#include <algorithm>

#include "foundation/text.h"

namespace {

constexpr size_t kLongestPortableName = 255;
constexpr std::string_view kLongPathPrefix = "//?/";

bool starts_with_drive(std::string_view name, std::string_view separators) {
  return name.size() >= 4 && is_letter(name[0]) && name[1] == ':' && contains(separators, name.substr(2, 1));
}

bool is_windows_path(std::string_view name) {
  if (name.starts_with(kLongPathPrefix)) return starts_with_drive(name.substr(kLongPathPrefix.size()), "/");
  return starts_with_drive(name, "/\\");
}

// "//server/share" counts, but "//server" has no further '/' and does not. Behind "//?", a ':' at
// position 5 marks a drive, as in "//?/C:/x", which is left to is_windows_path.
bool is_unc_path(std::string_view name) {
  if (!name.starts_with("//")) return false;
  if (name.starts_with("//?")) return name.size() <= 5 || name[5] != ':';
  return name.find('/', 3) != std::string_view::npos;
}

}  // namespace

void count_name_kinds(std::string_view name, NameKinds& kinds) {
  kinds.long_names += name.size() > kLongestPortableName;
  kinds.ads += contains(name, ":$DATA") && !name.starts_with("VCOMMENT");
  kinds.windows_paths += is_windows_path(name);
  kinds.unc += is_unc_path(name);
  // As a signed char, a byte from 0x80 up would be negative and fail the test.
  kinds.utf8 += std::ranges::any_of(name, [](unsigned char c) { return c >= 0x80; });
  kinds.relative += name.starts_with("../") || contains(name, "/../");
}
