#pragma once

// Reading the text files that accompany an archive. Their first line says what they are.

#include <string>
#include <string_view>

// With its line end, and at most 64 KiB of it. Empty, after a message, when there is none.
std::string read_first_line(const std::string& path);
// Whether the first line contains the signature; says so when it does not.
bool check_first_line(const std::string& path, std::string_view signature);
// The hex digits that the text starts with, in lower case.
std::string leading_hex(std::string_view text);
