#include "foundation/paths.h"

#include "foundation/text.h"

namespace {

constexpr size_t kNone = std::string_view::npos;

std::string_view name_part(std::string_view path) { return path.substr(path.rfind('/') + 1); }

// `accepts_rest` judges what is left of the text when the pattern is used up. Only the last star is ever widened:
// whatever an earlier one could take, a later one can take as well, so the time stays polynomial.
template <typename Accept>
bool match(std::string_view pattern, std::string_view text, Accept accepts_rest) {
  size_t p = 0, t = 0, after_star = kNone, star_end = 0;
  while (true) {
    if (p == pattern.size()) {
      if (accepts_rest(text.substr(t))) return true;
    } else if (pattern[p] == '*') {
      after_star = ++p;
      star_end = t;
      continue;
    } else if (t < text.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
      ++p;
      ++t;
      continue;
    }
    if (after_star == kNone || star_end == text.size()) return false;
    p = after_star;
    t = ++star_end;
  }
}

}  // namespace

std::string extract_filename(std::string_view path) { return std::string(name_part(path)); }

std::string extract_path(std::string_view path) { return std::string(path.substr(0, path.rfind('/') + 1)); }

std::string extract_extension(std::string_view path) {
  constexpr size_t kMaxLength = 19;
  const std::string_view name = name_part(path);
  const size_t dot = name.rfind('.');
  if (dot == kNone || name.size() - dot - 1 > kMaxLength) return "";
  return std::string(name.substr(dot + 1));
}

std::string extract_name_noext(std::string_view path) {
  const std::string_view name = name_part(path);
  return std::string(name.substr(0, name.rfind('.')));
}

std::string containing_folder(std::string_view path) { return contains(path, "/") ? extract_path(path) : "./"; }

std::string add_trailing_slash(std::string_view path) { return std::string(path) + (is_folder_name(path) ? "" : "/"); }

std::string strip_trailing_slashes(std::string_view path) {
  while (path.size() > 1 && path.ends_with('/')) path.remove_suffix(1);
  return std::string(path);
}

std::string join_path(std::string_view folder, std::string_view name) {
  if (name.starts_with('/')) name.remove_prefix(1);
  return add_trailing_slash(folder).append(name);
}

std::string to_forward_slashes(std::string_view path) { return replace_all(path, "\\", "/"); }

bool ends_with_nocase(std::string_view name, std::string_view suffix) {
  return !is_folder_name(name) && name.size() >= suffix.size() &&
         equals_nocase(name.substr(name.size() - suffix.size()), suffix);
}

bool is_office_file(std::string_view name) {
  return ends_with_nocase(name, ".xls") || ends_with_nocase(name, ".ppt") || ends_with_nocase(name, ".pps");
}

std::string sanitize_filename(std::string_view text, bool keep_separators) {
  const std::string_view kept = keep_separators ? " #%+-.=^_~()/:\\" : " #%+-.=^_~()";
  std::string result;
  for (const char c : text) {
    if (is_letter(c) || is_digit(c) || kept.find(c) != kNone) {
      result += c;
    } else {
      result += c == '&' ? "_and_" : c == '{' ? "(" : c == '}' ? ")" : "_";
    }
  }
  return result;
}

std::string sanitize_pathname(std::string_view text) { return sanitize_filename(text, true); }

std::string make_part_name(std::string_view pattern, int64_t number) {
  std::string name(pattern);
  for (size_t i = name.size(); i-- > 0;) {
    if (name[i] == '?') {
      name[i] = static_cast<char>('0' + number % 10);
      number /= 10;
    } else if (name[i] == '*') {
      name.replace(i, 1, std::to_string(number));
      number = 0;
    }
  }
  return name;
}

bool has_wildcards(std::string_view text) { return text.find_first_of("*?") != kNone; }

bool ispath(std::string_view pattern, std::string_view name) {
  return match(pattern, name,
               [&](std::string_view rest) { return rest.empty() || rest[0] == '/' || is_folder_name(pattern); });
}

bool match_wildcard(std::string_view pattern, std::string_view text) {
  return match(pattern, text, [](std::string_view rest) { return rest.empty(); });
}

size_t find_components(std::string_view path, std::string_view run) {
  if (run.empty()) return std::string_view::npos;
  for (size_t at = path.find(run); at != std::string_view::npos; at = path.find(run, at + 1)) {
    const size_t end = at + run.size();
    const bool begins = at == 0 || path[at - 1] == '/' || run.front() == '/';
    const bool ends = end == path.size() || path[end] == '/' || run.back() == '/';
    if (begins && ends) return at;
  }
  return std::string_view::npos;
}
