#include "archive/source_guard.h"

#include <algorithm>

#include "archive/parts.h"
#include "foundation/console.h"
#include "foundation/filesystem.h"
#include "foundation/paths.h"

namespace {

bool is_named_like_a_part(const std::string& output, const std::string& pattern) {
  return is_part_name(extract_filename(pattern), extract_filename(output)) &&
         is_same_file(containing_folder(output), containing_folder(pattern));
}

}  // namespace

bool report_harm_to_source(const std::string& output, const std::string& pattern) {
  const std::vector<FileEntry> parts = find_parts(pattern);
  const auto same = std::ranges::find_if(parts, [&](const FileEntry& part) { return is_same_file(part.name, output); });
  if (same != parts.end()) {
    print_message("29550: The output <<%s>> is the source <<%s>>, abort\n", output.c_str(), same->name.c_str());
    return true;
  }
  if (!is_named_like_a_part(output, pattern)) return false;
  print_message("29551: The output <<%s>> would become a part of <<%s>>, abort\n", output.c_str(), pattern.c_str());
  return true;
}
