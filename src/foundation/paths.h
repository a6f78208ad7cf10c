#pragma once

// Paths as text: nothing here looks at the disk. Only '/' separates, and the name of a folder ends with it.

#include <cstdint>
#include <string>
#include <string_view>

constexpr bool is_folder_name(std::string_view path) { return path.ends_with('/'); }

// For "a/b.tar.gz": "b.tar.gz", "a/", "gz" (empty beyond 19 characters) and "b.tar".
std::string extract_filename(std::string_view path);
std::string extract_path(std::string_view path);
std::string extract_extension(std::string_view path);
std::string extract_name_noext(std::string_view path);
// Like extract_path, but "./" for a path without a folder.
std::string containing_folder(std::string_view path);

// An empty path becomes "/".
[[nodiscard]] std::string add_trailing_slash(std::string_view path);
// The root stays "/".
[[nodiscard]] std::string strip_trailing_slashes(std::string_view path);
// Drops one '/' on each side of the joint and puts one in.
std::string join_path(std::string_view folder, std::string_view name);
[[nodiscard]] std::string to_forward_slashes(std::string_view path);

// Never true for a folder.
bool ends_with_nocase(std::string_view name, std::string_view suffix);
// Old spreadsheets and presentations, whose programs change them without changing their date.
bool is_office_file(std::string_view name);

// Replaces every byte that some file system refuses; sanitize_pathname keeps '/', ':' and '\'.
std::string sanitize_filename(std::string_view text, bool keep_separators = false);
std::string sanitize_pathname(std::string_view text);

// Fills the '?' and '*' of a multipart pattern with the part's number; digits that do not fit are dropped.
std::string make_part_name(std::string_view pattern, int64_t number);

// In both matchers '*' and '?' also match '/'.
bool has_wildcards(std::string_view text);
// Whether the pattern matches the name or one of the folders it lies in.
bool ispath(std::string_view pattern, std::string_view name);
// Whether the pattern matches the whole text.
bool match_wildcard(std::string_view pattern, std::string_view text);

// Where `run` first stands in the path as whole components: it begins at the start or after a '/' (or with one) and
// ends at the end or before a '/' (or with one). "/dat" is not found in "/data/x". npos when it is not.
size_t find_components(std::string_view path, std::string_view run);
