/*
 * Turns the arguments of dir into a DirRequest and prints the heading that echoes it. The first
 * argument is split into folder and pattern, the folder is resolved, and the remaining arguments
 * are matched against one table of words. The heading walks the same table, so a word added there
 * is both read and echoed.
 */
#include "filetools/listing/dir_request.h"

#include <algorithm>

#include "foundation/console.h"
#include "foundation/filesystem.h"
#include "foundation/paths.h"
#include "foundation/text.h"

namespace listing {
namespace {

struct DirWord {
  std::string_view text;
  bool DirRequest::*flag;
};
constexpr DirWord kWords[] = {{"/s", &DirRequest::recursive},
                              {"/os", &DirRequest::by_size},
                              {"/od", &DirRequest::by_date},
                              {"/a", &DirRequest::all}};

DirRequest split_at_pattern(const std::string& argument) {
  const size_t star = argument.find('*');
  if (star == std::string::npos) return {.folder = argument};
  DirRequest request{.folder = argument.substr(0, star), .pattern = argument.substr(star)};
  print_debug2("56153: start |%s|\n", request.folder.c_str());
  print_debug2("56154: end   |%s|\n", request.pattern.c_str());
  return request;
}

std::string resolve_folder(const std::string& typed) {
  print_debug2("38802: folder before %s\n", typed.c_str());
  std::string resolved = add_trailing_slash(resolve_realpath(typed));
  print_debug2("38805: folder after %s\n", resolved.c_str());
  if (resolved != typed) {
    print_message("38798: WARNING path : <<%s>>\nresolved to         : <<%s>>\n", typed.c_str(), resolved.c_str());
  }
  return resolved;
}

}  // namespace

DirRequest read_dir_request(std::vector<std::string> arguments) {
  if (arguments.empty()) print_debug("38759: push .\n");
  if (arguments.empty() || std::ranges::count(kWords, arguments[0], &DirWord::text) > 0) {
    // Puts a folder in front when there is none, so that index 0 holds the folder and the words
    // start at index 1.
    arguments.insert(arguments.begin(), "./");
  }
  DirRequest request = split_at_pattern(arguments[0] == "." ? "./" : arguments[0]);
  // A bare pattern such as "*.txt" leaves the folder empty, which means the current one.
  request.folder = resolve_folder(request.folder.empty() ? "./" : request.folder);
  for (const DirWord& word : kWords) {
    // Skipping the first element is valid even for an empty command line, because "./" was
    // inserted above.
    request.*word.flag = std::any_of(arguments.begin() + 1, arguments.end(),
                                     [&](const std::string& argument) { return equals_nocase(argument, word.text); });
  }
  return request;
}

void print_dir_heading(const DirRequest& request, const std::vector<std::string>& only_list) {
  std::string words;
  for (const DirWord& word : kWords) {
    if (request.*word.flag) words.append(" ").append(word.text);
  }
  if (!only_list.empty()) words += " pattern " + only_list[0] + " ";
  print_message("60197: ==== Scanning dir <<%s>> %s\n", request.folder.c_str(), words.c_str());
}

}  // namespace listing
