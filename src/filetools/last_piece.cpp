#include "filetools/last_piece.h"

#include "archive/backup_files.h"
#include "foundation/console.h"
#include "foundation/filesystem.h"
#include "foundation/numbers.h"
#include "foundation/paths.h"
#include "foundation/progress.h"
#include "foundation/scoped_override.h"
#include "foundation/text.h"
#include "options/options.h"
#include "scan/parallel_scan.h"

namespace {

DTMap scan_first_level(const std::string& folder) {
  const ScopedOverride even_snapshots(g_forcezfs, true);
  DTMap table;
  // From half a listing the wrong part would come out as the last.
  if (myscandir(table, folder, {.recurse = false}).any()) table.clear();
  clear_progress_line();
  print_debug2("62548: scanned %s\n", format_thousands(std::ssize(table)).c_str());
  return table;
}

}  // namespace

LastPiece find_last_piece(const std::string& pattern) {
  if (pattern.empty()) {
    print_message("60537: empty filename\n");
    return {};
  }
  if (!contains(pattern, "?")) {
    print_message("60542: no jolly (you must insert some kind of ? sequence)\n");
    return {pattern};
  }
  const std::string folder = containing_folder(pattern);
  const std::string mask = extract_filename(pattern);
  print_debug("60541: Jolly in archivefile!\n");
  print_debug("62517: Searching for jolly archive(s) in <<%s>>\n", pattern.c_str());
  print_debug3("62538: scan by   %s\n", folder.c_str());
  print_debug3("62539: filename  %s\n", pattern.c_str());
  print_debug3("62540: onlyname  %s\n", mask.c_str());

  const DTMap table = scan_first_level(folder);
  if (table.empty()) {
    print_message("60553: no archive => quit\n");
    return {};
  }
  LastPiece last;
  for (const auto& [path, record] : table) {
    const std::string name = extract_filename(path);
    if (!multipart_name_matches(name, mask)) continue;
    last.path = extract_path(pattern) + name;
    last.total_size += record.size;
  }
  if (last.path.empty()) print_debug("62602: No single match\n");
  return last;
}
