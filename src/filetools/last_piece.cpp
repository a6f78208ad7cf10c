/*
 * Finds the last part of a multipart archive and adds up the size of its parts. The folder of the
 * pattern is listed, and each matching file replaces the path kept so far, so "last" means last in
 * the order that list_folder returns. Directories with a matching name are passed over.
 */
#include "filetools/last_piece.h"

#include <vector>

#include "archive/backup_files.h"
#include "foundation/console.h"
#include "foundation/filesystem.h"
#include "foundation/numbers.h"
#include "foundation/paths.h"
#include "foundation/progress.h"
#include "foundation/text.h"
#include "options/options.h"

namespace {

std::optional<std::vector<std::string>> list_neighbours(const std::string& pattern) {
  const std::string folder = containing_folder(pattern);
  print_debug("60541: Jolly in archivefile!\n");
  print_debug("62517: Searching for jolly archive(s) in <<%s>>\n", pattern.c_str());
  print_debug3("62538: scan by   %s\n", folder.c_str());
  print_debug3("62539: filename  %s\n", pattern.c_str());
  print_debug3("62540: onlyname  %s\n", replace_first(extract_filename(pattern), "????????.zpaq", "").c_str());
  auto names = list_folder(folder);
  if (!g_vesko) clear_progress_line();  // even a bare '\r' would spoil the answer of last
  print_debug2("62548: scanned %s\n", format_thousands(names ? std::ssize(*names) : 0).c_str());
  return names;
}

}  // namespace

LastPiece find_last_piece(const std::string& pattern) {
  if (pattern.empty()) {
    print_message("60537: empty filename\n");
    return {};
  }
  if (!contains(pattern, "?")) {
    print_message("60542: no jolly (you must insert some kind of ? sequence)\n");
    // Returned without a look at the disk: the file may not exist, and total_size stays 0.
    return {.path = pattern};
  }
  const auto neighbours = list_neighbours(pattern);
  // Null means that no listing was obtained. An empty listing passes on and ends as an empty path.
  if (!neighbours) {
    print_message("60553: no archive => quit\n");
    return {};
  }

  LastPiece last;
  for (const std::string& neighbour : *neighbours) {
    // The listing holds bare names, so the folder of the pattern is put back in front before the
    // file is tested.
    const std::string path = extract_path(pattern) + neighbour;
    if (!multipart_name_matches(neighbour, pattern) || !fileexists(path) || direxists(path)) continue;
    last.path = path;
    last.total_size += prendidimensionefile(path);
  }
  if (last.path.empty()) print_debug("62602: No single match\n");
  return last;
}
