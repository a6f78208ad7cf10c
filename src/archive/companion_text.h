#pragma once

// The text files that accompany an archive. Their first line says what they are.

#include <string>
#include <string_view>

// With its line end, and at most 64 KiB of it. Empty, after a message, when there is none.
std::string read_first_line(const std::string& path);
// Whether the first line contains the signature; says so when it does not.
bool check_first_line(const std::string& path, std::string_view signature);
// The hex digits that the text starts with, in lower case.
std::string leading_hex(std::string_view text);

// "FOLDER/NAME" + suffix for "FOLDER/NAME.zpaq".
std::string companion_name(const std::string& file, std::string_view suffix);

enum class TextMode { kReplace, kAppend };
// Returns once the text is on the medium. False on any failure; throws RefusedFile when what is at the name is not the
// run's own (see open_own_file).
[[nodiscard]] bool write_text_file(const std::string& name, std::string_view text, TextMode mode);
