/*
 * Makes the archive key, the SHA-256 of the password, and asks for a password when the command
 * line gave none. An ended input and an empty line are kept apart: the first stops the run, the
 * second is returned as an empty string.
 */
#include "cli/password.h"

#include <optional>

#include "engine/sha256.h"
#include "foundation/console.h"
#include "foundation/run_end.h"
#include "foundation/terminal.h"

PasswordKey make_password_key(std::string_view password) { return engine::SHA256::of(password); }

std::string prompt_password() {
  print_notice("\n");
  print_notice("45178: Please do NOT start with '-' (minus) ");
  const std::optional<std::string> password = read_password();
  if (!password) {
    print_notice("45181: No password: the input ended before one was typed\n");
    stop_with_failure();
  }
  if (password->starts_with('-')) {
    print_notice("45184: Password starting with - can be confused with switches, enter another one!\n");
    stop_with_failure();
  }
  return *password;
}
