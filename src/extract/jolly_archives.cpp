// The front end of x and t, for an archive name with '*'.

#include <algorithm>

#include "cli/archiver.h"
#include "foundation/console.h"
#include "foundation/failure.h"
#include "foundation/filesystem.h"
#include "foundation/numbers.h"
#include "foundation/paths.h"
#include "foundation/scoped_override.h"

namespace {

// Sorted.
std::vector<std::string> find_matching_archives(const std::string& pattern) {
  const std::string extension = extract_extension(pattern);
  print_message("57994: Searching for jolly archive(s) in <<%s>> for extension <<%s>>\n", pattern.c_str(),
                extension.c_str());
  print_debug("57434: running on NIX\n");
  // The extension narrows the listing, and the wildcard below decides. The loop keeps the order of
  // this list, so the matches are sorted if the listing is.
  const std::vector<std::string> candidates = list_files_by_extension(extract_path(pattern), extension, true);
  print_debug3("57437: candidate %zu with pattern %s\n", candidates.size(), pattern.c_str());
  std::vector<std::string> matches;
  for (size_t i = 0; i < candidates.size(); ++i) {
    const std::string& name = candidates[i];
    print_debug3("57441: filename %08zu %s\n", i, name.c_str());
    // A folder can have a matching name too, but it cannot be read as an archive.
    if (match_wildcard(pattern, name) && !direxists(name)) {
      print_debug3("57448: matched <<%s<<\n", name.c_str());
      matches.push_back(name);
    } else {
      print_debug3("57448: DISCARDED %s in %s\n", pattern.c_str(), name.c_str());
    }
  }
  return matches;
}

void print_archive_status(const std::string& archive, size_t position, size_t count, int status) {
  print_separator('-');
  print_message("\r");
  // What is neither OK nor a warning is shown as ERROR, including a status above kStatusError.
  print_message("58076: Status %08zu/%08zu: %d %s on <<%s>>\n", position, count, status,
                status == kStatusOk        ? "OK"
                : status == kStatusWarning ? "WARNING"
                                           : "ERROR",
                archive.c_str());
  if (g_big)
    (status == kStatusOk ? print_banner_ok : status == kStatusWarning ? print_banner_warning : print_banner_error)();
  print_separator('-');
}

}  // namespace

int Archiver::run_on_jolly_archives() {
  if (command_letter != 'x' && command_letter != 't') {
    print_message("55152: unknown multisomething %c\n", command_letter);
    return kStatusError;
  }
  const auto command = command_letter == 'x' ? &Archiver::extract : &Archiver::test;
  // Without a pattern the command runs once on the archive already set, and its status is returned
  // as it is.
  if (archive_pattern.empty()) return (this->*command)();

  // Has to come before the search, which already prints messages that would otherwise mix with the
  // extracted bytes.
  if (g_stdout && command_letter == 'x') reserve_standard_output();
  const std::vector<std::string> archives = find_matching_archives(archive_pattern);
  if (archives.empty()) {
    print_notice("54736: no archive founded => quit\n");
    return kStatusWarning;
  }
  print_message("58056: Founded %s archive(s), working\n", format_thousands(std::ssize(archives)).c_str());
  int worst = kStatusOk;
  for (size_t i = 0; i < archives.size(); ++i) {
    // The commands work on members of this object, so what the previous archive left in the index
    // must go before the next is read.
    reset_index();
    archive = archives[i];
    // A password that was asked for belongs to one archive, and a collision check changes -all.
    const ScopedOverride key(g_key, g_key);
    // Overriding a variable with its own value changes nothing yet. It makes the end of each pass
    // put back what the command changed.
    const ScopedOverride version_digits(all, all);
    const int status = run_one_of_several([&] { return (this->*command)(); });
    print_archive_status(archive, i + 1, archives.size(), status);
    // A bad status does not end the loop. The worst one counts, capped at kStatusError: archives
    // that end in 0, 2 and 1 give 2.
    worst = std::max(worst, std::min(status, kStatusError));
  }
  return worst;
}
