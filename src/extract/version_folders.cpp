/*
 * Walks the index for the rows that stand for whole versions, and finishes the folder that each
 * one has on disk: first its date, then its name. One cursor serves the whole walk, and the
 * comments are collected once beforehand. It expects the folders to exist already, and passes over
 * a version that has none.
 */
#include "extract/version_folders.h"

#include "archive/journal_format.h"
#include "extract/folder_cursor.h"
#include "foundation/console.h"
#include "foundation/dates.h"
#include "foundation/filesystem.h"
#include "foundation/numbers.h"
#include "foundation/paths.h"
#include "foundation/text.h"

namespace extract {

namespace {

// Slashes in the comment would split the name into further folders, so they become underscores:
// "out/0002" with comment "a/b" turns into "out/0002_a_b". Replace::kNo keeps the rename from
// taking the place of something already there.
bool append_comment(const std::string& folder, const std::string& comment) {
  print_naming({comment}, " <<%s>> ", comment.c_str());
  const std::string labelled = folder + "_" + replace_all(comment, "/", "_");
  const bool renamed = rename_file(folder, labelled, Replace::kNo);
  print_naming({labelled}, "%s%s>>", renamed ? "=> renamed to <<" : " FAILED renamed to <<", labelled.c_str());
  return renamed;
}

}  // namespace

int label_version_folders(const Archiver& archiver, const Naming& naming) {
  print_separator('-');
  const VersionComments comments = archiver.collect_version_comments(archiver.comment);
  FolderCursor cursor;
  int64_t folders = 0, dated = 0, commented = 0, renamed = 0;
  for (const auto& [name, entry] : archiver.index.dt) {
    const VersionedName row = split_version_prefix(name, naming.all);
    if (!row.is_version_row()) continue;
    const OutputName output = map_output_name(naming.mapping, name, naming.unpaired);
    const auto existing = cursor.status(output);
    // The target itself keeps the name that the user gave it.
    if (!existing || !S_ISDIR(existing->st_mode) || output.path.size() == output.target_length) continue;

    const std::string folder = strip_trailing_slashes(output.path);
    print_naming({folder}, "%s %s ", format_date(entry.date, g_utc).c_str(), folder.c_str());
    ++folders;
    // Dating has to precede the rename, since `output` still holds the old path and would no
    // longer find the folder.
    if (cursor.make_folder(output, entry.date)) {
      ++dated;
      print_message("[OK] ");
    }
    if (const auto comment = comments.by_version.find(static_cast<int>(row.version));
        comment != comments.by_version.end()) {
      ++commented;
      // The bool adds 1 or 0, so `renamed` never exceeds `commented`.
      renamed += append_comment(folder, comment->second);
    }
    print_message("\n");
  }
  if (folders > 0) {
    print_message("53116: Dir to be set  %s (OK %s)\n", format_thousands(folders).c_str(),
                  format_thousands(dated).c_str());
  }
  if (commented > 0) {
    print_message("53117: Dir to be renamed %s (OK %s)\n", format_thousands(commented).c_str(),
                  format_thousands(renamed).c_str());
  }
  // Folders that could not be dated are not part of this: 3 comments with 2 renames return 1.
  return static_cast<int>(commented - renamed);
}

}  // namespace extract
