#pragma once

#include <string>
#include <string_view>

#include "options/options.h"

PasswordKey make_password_key(std::string_view password);

// Asks for a password at the terminal; an empty line means none. Stops the run on one that begins with '-', and when
// the input ends before anything was typed: an unattended job must not fall back to no encryption.
std::string prompt_password();
