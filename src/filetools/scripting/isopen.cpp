#include <sys/stat.h>

#include "cli/archiver.h"
#include "foundation/console.h"
#include "foundation/process.h"

// A file is open when another process holds a descriptor of it. A scan that could not see every process's descriptors
// cannot vouch for "not open", and says so.
int Archiver::isopen() {
  if (files.size() != 1) {
    print_message("35476: for isopen() exactly 1 file needed\n");
    return kStatusError;
  }
  const std::string& name = files[0];
  struct stat status;
  if (stat(name.c_str(), &status) != 0) {
    print_naming({name}, "50580: The file does not exist: %s\n", name.c_str());
    return kStatusWarning;
  }
  const FileHolders holders = find_processes_holding(status);
  if (holders.holder) {
    print_naming({name}, "35480: file IS open %s (process %d)\n", name.c_str(), static_cast<int>(*holders.holder));
    return kStatusWarning;
  }
  if (!holders.unreadable.empty()) {
    print_naming({name, holders.unreadable}, "35483: cannot tell whether %s is open: cannot read %s\n", name.c_str(),
                 holders.unreadable.c_str());
    return kStatusError;
  }
  print_naming({name}, "35487: file is NOT open %s\n", name.c_str());
  return kStatusOk;
}
