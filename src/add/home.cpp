// add -home: one archive for each sub-folder.

#include <algorithm>
#include <array>

#include "archive/companion_text.h"
#include "cli/archiver.h"
#include "foundation/console.h"
#include "foundation/failure.h"
#include "foundation/filesystem.h"
#include "foundation/numbers.h"
#include "foundation/paths.h"
#include "foundation/progress.h"
#include "foundation/scoped_override.h"
#include "foundation/text.h"
#include "scan/folder_scanner.h"

namespace {

// Both arrays are indexed directly by a status, so their order must match the status values, and a
// status above kStatusError would read past the end.
constexpr std::array kStatusWords = {"OK", "WARNING", "ERROR"};
constexpr std::array kBanners = {print_banner_ok, print_banner_warning, print_banner_error};

// A failure is only a status here, so that the other sub-folders still get their turn.
int add_subfolder(Archiver& archiver, const std::string& folder, const std::string& archive) {
  // add() works on the members files and archive, so they are replaced for one call. The overrides
  // must end with it, because add_subfolders derives the next name from archiver.archive.
  const ScopedOverride files(archiver.files, {folder});
  const ScopedOverride name(archiver.archive, archive);
  print_message("87197: adding on <<%s>> from folder <<%s>>\n", archive.c_str(), folder.c_str());
  // The cap keeps the result within the range of kStatusWords and kBanners.
  return run_one_of_several([&] { return std::min(archiver.add(), kStatusError); });
}

int add_subfolders(Archiver& archiver, const std::string& home, const std::vector<std::string>& subfolders) {
  int worst = kStatusOk;
  std::string table;
  for (size_t i = 0; i < subfolders.size(); ++i) {
    // Spaces in the folder name become underscores: "my docs" yields the suffix "_my_docs.zpaq".
    const std::string archive = companion_name(archiver.archive, "_" + replace_all(subfolders[i], " ", "_") + ".zpaq");
    const int64_t start_ms = now_ms();
    const int status = add_subfolder(archiver, home + subfolders[i] + "/", archive);
    // Rows are collected and printed after the last add, so that the output of the adds does not
    // tear the table apart. The time is cut to whole seconds: 2900 ms counts as 2.
    table += format_text("%05zu: %d %7s %s %21s %s\n", i + 1, status, kStatusWords[status],
                         format_hms(static_cast<int>((now_ms() - start_ms) / 1000)).c_str(),
                         format_thousands(prendidimensionefile(archive)).c_str(), archive.c_str());
    // The highest status wins: OK, WARNING, OK ends as WARNING.
    worst = std::max(worst, status);
  }
  print_separator('-');
  print_raw(table);
  return worst;
}

}  // namespace

int Archiver::add_home() {
  print_message("87200: Adding with -home switch\n");
  if (archive.empty() || files.size() != 1) {
    print_message("%s\n", archive.empty() ? "87127: archive empty => quit"
                                          : "87133: you need exactly 1 folder selection => quit (ex. /home)");
    return kStatusError;
  }
  const std::string home = add_trailing_slash(files.front());
  const auto subfolders = list_subfolders(selection(), home);
  // No value means that listing failed. An empty list goes on instead, prints an empty table and
  // ends with kStatusOk.
  if (!subfolders) return kStatusError;
  const std::string count = format_thousands(std::ssize(*subfolders));
  print_debug("87220: candidate %s with pattern %s\n", count.c_str(), archive_pattern.c_str());
  if (subfolders->empty()) print_message("87222: Sorry, cannot find something in <<%s>>", home.c_str());
  print_message("87226: founded %s\n", count.c_str());

  const int status = add_subfolders(*this, home, *subfolders);
  if (g_big) kBanners[status]();
  return status;
}
