#include "cli/archived_selection.h"

#include <vector>

#include "foundation/filesystem.h"
#include "foundation/paths.h"

namespace {

std::string map_argument(const NameMapping& mapping, const std::string& argument) {
  // The text of -find may take in the slash behind a folder's name.
  const std::string path = direxists(argument) ? add_trailing_slash(argument) : argument;
  const std::string mapped = map_stored_name(mapping, path);
  // An empty pattern stands for no place in particular, so it must not lead to deletions.
  return mapped == path || mapped.empty() ? argument : mapped;
}

std::vector<std::string> map_arguments(const NameMapping& mapping, std::vector<std::string> arguments) {
  for (std::string& argument : arguments) argument = map_argument(mapping, argument);
  return arguments;
}

}  // namespace

FileSelection archived_selection(const Archiver& archiver) {
  // -nopath does not show add all that lies under the stored names.
  if (g_nopath) return archiver.selection();
  // -dataset names what changed: the rest of the archive is what the version keeps, or what ZFS reports removed.
  if (!g_dataset.empty()) return {{}, archiver.only_list, archiver.not_list};
  const NameMapping mapping = archiver.name_mapping();
  if (g_stdin) return {{map_stored_name(mapping, extract_filename(archiver.files.front()))}, {}, {}};

  std::vector<std::string> not_list = map_arguments(mapping, archiver.not_list);
  if (not_list != archiver.not_list)
    not_list.insert(not_list.end(), archiver.not_list.begin(), archiver.not_list.end());
  return {map_arguments(mapping, archiver.files), map_arguments(mapping, archiver.only_list), std::move(not_list)};
}

ScanFailures map_failures(const NameMapping& mapping, const ScanFailures& failures) {
  ScanFailures mapped;
  for (const std::string& path : failures.failed_paths()) {
    mapped.add_failed_path(map_stored_name(mapping, path));
    mapped.add_failed_path(map_stored_name(mapping, add_trailing_slash(path)));
  }
  return mapped;
}
