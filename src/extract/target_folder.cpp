/*
 * Measures, vets and clears the folder that an extraction writes to; no state is kept between
 * calls. The measuring helper serves both the risk check and the debug trace, so both see the same
 * totals. The space check reports its reason on the console before it throws, and a normal return
 * means that writing may begin. The clean-up reports by its result instead, and looks at the
 * folder through its parent before deleting anything.
 */
#include "extract/target_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include "engine/error.h"
#include "foundation/console.h"
#include "foundation/filesystem.h"
#include "foundation/numbers.h"
#include "foundation/paths.h"
#include "options/options.h"
#include "scan/folder_scanner.h"

namespace extract {

namespace {

// An empty name stands for the current directory, and the path is resolved first, so that a link
// is measured at its target.
FolderSize measure(const std::string& folder) {
  return getfoldersize(FileSelection::everything(), resolve_realpath(folder.empty() ? "." : folder));
}

void trace_leftovers(const std::string& folder) {
  print_message("44417: getfoldersize on %s\n", folder.c_str());
  const FolderSize left = measure(folder);
  print_debug3("43308: files %s folders %s size %s %s\n", format_thousands(left.files).c_str(),
               format_thousands(left.folders).c_str(), format_thousands(left.bytes).c_str(),
               left.files > 0 ? " *** SOMETHING HERE ***" : " THIS IS GOOD");
}

}  // namespace

// A name that is neither file nor folder puts nothing at risk. An incomplete scan gives a value
// even when it counted 0 bytes, so callers must test whether there is a value, not whether it is
// above zero.
std::optional<int64_t> bytes_at_risk(const std::string& folder) {
  if (!folder.empty() && !fileexists(folder) && !direxists(folder)) return std::nullopt;
  const FolderSize size = measure(folder);
  return size.bytes > 0 || size.incomplete ? std::optional(size.bytes) : std::nullopt;
}

void require_space(const std::string& target, int64_t needed, int64_t freed) {
  if (!saggiascrivibilitacartella(target)) {
    print_message("52485: Cannot write on <<-to %s>>\n", target.c_str());
    print_message("52486: Aborting. Use -space to bypass and enforcing.\n");
    engine::throw_engine_error("Path seems not writeable");
  }
  // Space that the extraction will itself release counts as free: with 6 bytes free, 5 to be freed
  // and 10 needed, 11 >= 10 passes.
  const int64_t available = getfreespace(target) + freed;
  if (available >= needed) return;
  print_message("52493: Free space on <<-to %s>>\n", target.c_str());
  print_message("52494: is      %21s\n", format_thousands(available).c_str());
  print_message("52495: needed  %21s\n", format_thousands(needed).c_str());
  if (!is_folder_name(target))
    print_message("33646: -to is a single file, NOT a folder. Maybe you miss the final /?\n");
  print_message("52487: Aborting extraction. Use -space to bypass and enforcing.\n");
  engine::throw_engine_error("Not enough free space");
}

bool removetempdirifempty(const std::string& folder) {
  print_debug("\n");
  print_debug("44385: removetempdirifempty on %s\n", folder.c_str());
  // Unlike in measure(), an empty name does not mean the current directory here: nothing is
  // removed.
  if (folder.empty()) return false;
  const std::string path = strip_trailing_slashes(folder);
  print_debug3("\n");
  print_debug3("44394: ready on %s\n", path.c_str());
  if (!direxists(path)) {
    print_raw("\nFolder does not exist? " + path + "\n");
    // A plain file at this path also fails direxists, and then something is left, so the answer is
    // false.
    return !path_exists(path);
  }
  print_debug3("44406: removeemptydirs on %s\n", path.c_str());
  // Through the folder as opened, never through a link that was put in its place or in it.
  const ConfinedFolder above(containing_folder(path));
  // The stamp taken from this status goes to delete_tree, tying the deletion to the folder seen
  // here. If the path has no status or is not a folder, delete_tree is not called and the result
  // is kChanged.
  const auto status = above.status(path);
  const auto deletion =
      status && S_ISDIR(status->st_mode)
          ? above.delete_tree(
                path, FileStamp::of(*status), [](const std::string&, const struct stat&) { return false; },
                [](const std::string&, const struct stat&) {})
          : ConfinedFolder::Deletion::kChanged;
  if (g_debug2) trace_leftovers(path);
  if (deletion != ConfinedFolder::Deletion::kDeleted) {
    print_message("41279: some files founded in %s, do nothing\n", path.c_str());
    return false;
  }
  print_verbose("44445: No files found (this is good): deleting everything in <<%s>>\n", path.c_str());
  return true;
}

}  // namespace extract
