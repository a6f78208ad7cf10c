/*
 * Carries out the optional steps once a version is written: copying the archive, checking it and
 * reporting on the sfx module. The steps report problems by status or message and leave the
 * version in place. The checks work through the archiver and the global switches, which are put
 * back when they return.
 */
#include "add/after_add.h"

#include <algorithm>
#include <functional>

#include "archive/companion_text.h"
#include "foundation/console.h"
#include "foundation/filesystem.h"
#include "foundation/scoped_override.h"
#include "hash/verified_copy.h"

namespace add {
namespace {

// Dropping the index first makes the check start from the archive instead of what the add left in
// memory. Statuses above kStatusError are lowered to it.
int check_afresh(Archiver& archiver, const char* announcement, const std::function<int()>& check) {
  print_separator('=');
  print_verbose("%s\n", announcement);
  archiver.reset_index();
  return std::min(check(), kStatusError);
}

}  // namespace

int copy_output(const std::string& arcname) {
  // A folder that is missing is most often a disk that is not mounted: the copy would land on the system disk.
  const bool had_folder = direxists(g_copy);
  const std::string copy = copy_file_to_folder(arcname, g_copy);
  if (copy.empty()) {
    print_naming({arcname, g_copy}, "34971: Cannot copy %s into the -copy folder %s\n", arcname.c_str(),
                 g_copy.c_str());
    return kStatusError;
  }
  print_naming({arcname, copy}, "64057: Copied %s to %s\n", arcname.c_str(), copy.c_str());
  // The folder was looked up before the copying, which creates it when missing; afterwards the
  // question would have no use.
  if (had_folder) return kStatusOk;
  print_naming({g_copy}, "64058: The -copy folder %s did not exist, and was created: is its disk mounted?\n",
               g_copy.c_str());
  return kStatusWarning;
}

// Each override restores the old value on return, also after an exception.
int check_added_version(Archiver& archiver) {
  // The checks are about the version just written, and another add may follow them.
  const ScopedOverride until(archiver.until, Archiver::kNoVersionLimit);
  const ScopedOverride all(archiver.all, 0);
  const ScopedOverride comment(archiver.comment, "");
  const ScopedOverride freeze(g_freeze, "");
  // The value stays the same here and in the next line: the override only undoes what a check may
  // change.
  const ScopedOverride force(g_force, g_force);
  const ScopedOverride letter(command_letter, command_letter);

  // Collisions are checked before the other checks reset the index.
  int status = g_collision ? archiver.check_added_collisions() : kStatusOk;
  if (g_vss) return status;
  if (archiver.test_only)
    status =
        std::max(status, check_afresh(archiver, "43054: Do a testverify()", [&] { return archiver.testverify(); }));
  if (g_verify)
    status = std::max(status, check_afresh(archiver, "43070: Do a verify()", [&] { return archiver.verify(true); }));
  return status;
}

// Silent unless the switch was given. Without a module name, an existing .exe beside the archive
// ends it early.
void explain_missing_sfx(const std::string& archive) {
  if (g_sfx.empty()) {
    if (!g_sfx_given) return;
    const std::string name = companion_name(archive, ".exe");
    if (fileexists(name))
      return print_message("66045: WARNING, EXE file already exists, skipping sfx %s\n", name.c_str());
    print_message("66051: INFO -sfx selected => activating sfx %s\n", name.c_str());
  }
  print_message("75371: sfx module supported only on Windows\n");
}

}  // namespace add
