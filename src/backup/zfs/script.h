#pragma once

// The shell scripts that the ZFS commands write, for the user or for themselves.

#include <sys/stat.h>

#include <optional>
#include <string>
#include <string_view>

#include "foundation/file.h"
#include "foundation/process.h"

namespace zfs {

inline constexpr mode_t kScriptMode = 0700;

// Writes the text and closes the file. False when it cannot be given kScriptMode; throws FileError otherwise.
[[nodiscard]] bool finish_script(File& script, std::string_view text);
// Through /bin/sh, since /tmp may be mounted noexec.
ShellResult run_script(const std::string& path, OnInterrupt on_interrupt = OnInterrupt::kFinish);

// The first of /usr/local/bin, /usr/bin and /bin to hold the program gives its path; empty when none does.
std::string locate_tool(std::string_view name);

// The file of the optional -script. Without that option it takes lines and does nothing.
class OptionalScript {
 public:
  // Announces and empties the file. Nothing, after a message, when it cannot be created.
  static std::optional<OptionalScript> open();

  void add_line(std::string_view line) { text_.append(line).append("\n"); }
  // Only this writes, so a command that fails leaves no partial script. Throws FileError.
  void finish();

 private:
  File file_;
  std::string text_;
};

}  // namespace zfs
