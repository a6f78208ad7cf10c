/*
 * Finishes, runs and finds tools for the shell scripts of the ZFS commands, with their text
 * written in one go at the end.
 */
#include "backup/zfs/script.h"

#include <fcntl.h>

#include "foundation/console.h"
#include "foundation/filesystem.h"
#include "foundation/own_files.h"
#include "foundation/paths.h"
#include "options/options.h"

namespace zfs {

bool finish_script(File& script, std::string_view text) {
  script.write(text);
  // The mode given to open is cut by the umask and ignored for an existing file, so it is set
  // again, while the descriptor is still open.
  const bool has_mode = fchmod(script.descriptor(), kScriptMode) == 0;
  script.close();
  return has_mode;
}

ShellResult run_script(const std::string& path, OnInterrupt on_interrupt) {
  return run_popen(shell_command({"/bin/sh", path}), on_interrupt);
}

std::string locate_tool(std::string_view name) {
  for (const char* folder : {"/usr/local/bin", "/usr/bin", "/bin"}) {
    if (std::string path = join_path(folder, name); fileexists(path)) return path;
  }
  return "";
}

std::optional<OptionalScript> OptionalScript::open() {
  OptionalScript script;
  // No -script is a success with no file, which finish() then skips; nullopt is kept for a file
  // that cannot be opened.
  if (g_script.empty()) return script;
  print_message("55458: Writing on script <<%s>>\n", g_script.c_str());
  script.file_ = open_own_file(g_script, O_WRONLY | O_CREAT | O_TRUNC, kScriptMode);
  if (script.file_) return script;
  print_message("55461: ERROR OPENING SCRIPT FILE %s\n", g_script.c_str());
  return std::nullopt;
}

void OptionalScript::finish() {
  if (file_ && !finish_script(file_, text_)) print_os_error("chmod", g_script);
}

}  // namespace zfs
