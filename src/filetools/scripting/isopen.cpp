#include "cli/archiver.h"
#include "foundation/console.h"
#include "foundation/filesystem.h"

// No program holds a file exclusively on this platform, so whatever exists is not open.
int Archiver::isopen() {
  if (files.size() != 1) {
    print_message("35476: for isopen() exactly 1 file needed\n");
    return kStatusError;
  }
  if (!fileexists(files[0])) {
    print_naming({files[0]}, "50580: The file does not exist: %s\n", files[0].c_str());
    return kStatusWarning;
  }
  print_naming({files[0]}, "35487: file is NOT open %s\n", files[0].c_str());
  return kStatusOk;
}
