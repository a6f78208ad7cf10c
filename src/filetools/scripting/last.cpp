#include "cli/archiver.h"
#include "filetools/last_piece.h"
#include "foundation/console.h"
#include "foundation/paths.h"

int Archiver::last() {
  if (archive.empty()) {
    print_message("84627: Need an archive name\n");
    return kStatusError;
  }
  // Not undone: the end of the run must add nothing to the answer either.
  g_vesko = g_noeta = g_stdout = true;
  const LastPiece piece = find_last_piece(archive);
  if (piece.path.empty()) return kStatusError;
  print_raw(extract_filename(piece.path) + '\n');
  return kStatusOk;
}
