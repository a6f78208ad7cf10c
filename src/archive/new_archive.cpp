/*
 * Writes a new archive and publishes it under its name only once it has been read back whole.
 * Unless g_force is set, a name already taken is refused twice with the same message: before the
 * file is set up, and at publishing, in case it appeared meanwhile.
 */
#include "archive/new_archive.h"

#include <cerrno>

#include "archive/block_reader.h"
#include "engine/error.h"
#include "foundation/console.h"
#include "foundation/filesystem.h"
#include "foundation/scoped_override.h"
#include "options/options.h"

namespace {

std::string free_name(std::string name, const char* if_exists) {
  if (!g_force && path_exists(name)) engine::throw_engine_error(if_exists);
  return name;
}

}  // namespace

// `out_` takes the path and the address of the file inside `file_`, so `file_` must be declared
// before it and outlive it.
NewArchive::NewArchive(std::string name, const char* if_exists, const std::optional<PasswordKey>& key,
                       const engine::Salt& salt)
    : if_exists_(if_exists),
      key_(key),
      file_(free_name(std::move(name), if_exists)),
      out_({.name = file_.path(), .key = key, .salt = salt, .own_file = &file_.file(), .reports_loss = false}) {}

bool NewArchive::publish(size_t threads) {
  if (!reads_back_whole(threads)) {
    print_message("32529: The copy does not read back whole: no copy written\n");
    return false;
  }
  try {
    file_.publish(g_force ? Replace::kYes : Replace::kNo);
  } catch (const FileError& error) {
    if (error.error_number() == EEXIST && !g_force) engine::throw_engine_error(if_exists_);
    throw;
  }
  return true;
}

bool NewArchive::reads_back_whole(size_t threads) const {
  // The check reads with the new archive's own key, which may differ from the global one.
  const ScopedOverride key(g_key, key_);
  return is_whole_archive(reading_path(), threads);
}
