/*
 * Tries out an archive's names on the target's file system by creating them, without any of their
 * content. The names are listed first, deleted ones included, then all folders are created and
 * after them the files, through one FolderCursor that keeps the folders of the last name open. A
 * name that fails is printed and counted, and the rest go on. The test starts only with a single
 * target that holds nothing at risk, and what it creates stays there.
 */
#include "extract/extractibility.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>

#include "extract/folder_cursor.h"
#include "extract/target_folder.h"
#include "foundation/console.h"
#include "foundation/numbers.h"
#include "foundation/paths.h"
#include "foundation/progress.h"
#include "foundation/run_end.h"
#include "options/options.h"

namespace extract {

namespace {

void print_count(const char* label, const std::vector<Item>& items) {
  constexpr size_t kLongName = 250;
  // Measures bytes, not characters, over the whole output path: 250 is not yet long, 251 is.
  const auto long_names =
      std::ranges::count_if(items, [](const Item& item) { return item.output.path.size() > kLongName; });
  print_message("%s %12s (long %12s)\n", label, format_thousands(std::ssize(items)).c_str(),
                format_thousands(long_names).c_str());
}

// Returns how many could not be created. What exists is left alone.
int64_t create_all(const Outputs& outputs) {
  constexpr int64_t kNamesPerLine = 1000;
  const int64_t total = std::ssize(outputs.folders) + std::ssize(outputs.files);
  FolderCursor cursor;
  int64_t done = 0, errors = 0;
  for (const std::vector<Item>* items : {&outputs.folders, &outputs.files}) {
    for (const Item& item : *items) {
      // The File is a temporary that closes at once, which leaves an empty file. O_EXCL keeps an
      // existing file untouched; its EEXIST counts as success, since the name is evidently
      // possible.
      const bool made = items == &outputs.folders
                            ? cursor.make_folder(item.output)
                            : cursor.open(item.output, O_WRONLY | O_CREAT | O_EXCL) || errno == EEXIST;
      if (!made) print_naming({item.output.path}, "31870: ERROR OPENING %s\n", item.output.path.c_str());
      errors += !made;
      // 2,500 names give two updates, 1K and 2K; the carriage return lets each overwrite the one
      // before.
      if (++done % kNamesPerLine == 0 && !g_noeta) {
        print_message("52571: Done %8sK / %s\r", format_thousands(done / kNamesPerLine).c_str(),
                      format_thousands(total).c_str());
      }
    }
  }
  if (!g_noeta) print_message("\n");
  return errors;
}

}  // namespace

int test_extractibility(const ArchiveIndex& index, Naming naming) {
  print_message("52494: **** CREATING FILES AND FOLDER STRUCTURE  *****\n");
  print_message("52495: **** EXTRACTIBILITY TEST (ON FILESYSTEM)  *****\n");
  if (naming.mapping.to_list.size() != 1) {
    print_message("31865: a single -to needed, quit\n");
    return kStatusWarning;
  }
  if (bytes_at_risk(naming.mapping.to_list.front())) {
    print_message("29284: there is something in -to, and no -force. Abort\n");
    return kStatusWarning;
  }

  print_message("52529: Start counting...");
  const int64_t start_ms = now_ms();
  // `naming` is a copy, so these two changes do not reach the caller.
  naming.with_deleted = true;
  naming.unpaired = Unpaired::kUnderFirstTarget;
  const Outputs outputs = list_outputs(index, naming);
  print_message(" done in %.2fs\n", seconds_since(start_ms));
  print_count("52548: Folders ", outputs.folders);
  print_count("52549: Files   ", outputs.files);
  if (outputs.folders.empty() && outputs.files.empty()) {
    print_message("31894: nothing to do, quit\n");
    return kStatusWarning;
  }

  // Names that collided were never tried, so they are added as failures.
  const int64_t errors = create_all(outputs) + outputs.collisions;
  print_message("52601: Time %16.2fs\n", seconds_since(start_ms));
  print_message("52602: Total    %12s\n",
                format_thousands(std::ssize(outputs.folders) + std::ssize(outputs.files)).c_str());
  print_message("52603: Folders  %12s\n", format_thousands(std::ssize(outputs.folders)).c_str());
  print_message("52604: Files    %12s\n", format_thousands(std::ssize(outputs.files)).c_str());
  print_message("52605: Errors   %12s\n", format_thousands(errors).c_str());
  // The count itself becomes the status, capped so that thousands of failures return kStatusError
  // and not a meaningless number.
  return static_cast<int>(std::min<int64_t>(errors, kStatusError));
}

}  // namespace extract
