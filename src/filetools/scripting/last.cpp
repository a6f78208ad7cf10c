#include "cli/archiver.h"
#include "filetools/last_piece.h"
#include "foundation/console.h"
#include "foundation/paths.h"
#include "foundation/text.h"

int Archiver::last() {
  if (archive.empty()) {
    print_message("84627: Need an archive name\n");
    return kStatusError;
  }
  // Not undone: the end of the run must add nothing to the answer either.
  g_vesko = g_noeta = g_stdout = true;
  // Without '?' the name was typed whole, or the shell expanded the pattern into the names of the parts.
  if (!contains(archive, "?") || !files.empty()) {
    print_notice_naming({archive},
                        "84628: <<%s>> holds no ?: give the parts' name in quotes, such as "
                        "\"prova_????????.zpaq\"\n",
                        archive.c_str());
    return kStatusError;
  }
  const LastPiece piece = find_last_piece(archive);
  if (piece.path.empty()) {
    print_notice_naming({archive}, "84629: No file is named like <<%s>>\n", archive.c_str());
    return kStatusError;
  }
  print_raw(extract_filename(piece.path) + '\n');
  return kStatusOk;
}
