#include "archive/new_archive.h"

#include <cerrno>

#include "engine/error.h"
#include "foundation/filesystem.h"
#include "options/options.h"

namespace {

std::string free_name(std::string name, const char* if_exists) {
  if (!g_force && path_exists(name)) engine::throw_engine_error(if_exists);
  return name;
}

}  // namespace

NewArchive::NewArchive(std::string name, const char* if_exists, const std::optional<PasswordKey>& key,
                       const engine::Salt& salt)
    : if_exists_(if_exists),
      file_(free_name(std::move(name), if_exists)),
      out_({.name = file_.path(), .key = key, .salt = salt, .own_file = &file_.file(), .reports_loss = false}) {}

void NewArchive::publish() try {
  file_.publish(g_force ? Replace::kYes : Replace::kNo);
} catch (const FileError& error) {
  if (error.error_number() == EEXIST && !g_force) engine::throw_engine_error(if_exists_);
  throw;
}
