#pragma once

#include <optional>
#include <string>

#include "options/options.h"

// Command p: tests one archive file with the reference decoder in place of the engine, holding all its unique data in
// memory. Returns 2 when a file's hash differs, else 1 when a version is dated before the one it follows, else 0. A
// fault in the archive's structure stops the run with status 1.
int run_paranoid_test(const std::string& archive, const std::optional<PasswordKey>& key);
