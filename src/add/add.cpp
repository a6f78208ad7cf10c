// The commands that add a version: add, and append for storage that allows nothing but appending.

#include <algorithm>
#include <functional>

#include "add/add_run.h"
#include "add/dataset.h"
#include "add/report.h"
#include "add/settings.h"
#include "add/stopped.h"
#include "cli/archiver.h"
#include "engine/error.h"
#include "foundation/console.h"
#include "foundation/numbers.h"

namespace add {
namespace {

// Turns a Stopped into the status it carries, while every other exception passes through to the
// caller.
int status_of(const std::function<int()>& steps) {
  try {
    return steps();
  } catch (const Stopped& stopped) {
    return stopped.status;
  }
}

// Runs the passes with the files chosen, the switches settled and an overgrown archive out of the way.
int with_settings(Archiver& archiver, const std::function<int()>& passes) {
  // Kept outside the steps, so that a warning from freezing still counts when the passes end in a
  // Stopped. The worse of the two statuses wins.
  int freeze_status = kStatusOk;
  const int status = status_of([&] {
    require_ifexist_folder();
    return with_dataset_changes(archiver, [&] {
      // The order matters: freezing needs the limit from the settings, and the passes build their
      // AddRun, which reads the old archive, only after the freezing.
      const Settings settings(archiver);
      freeze_status = freeze_archive(archiver.archive, settings.archive_size_limit());
      print_integrity_type();
      return passes();
    });
  });
  return std::max(status, freeze_status);
}

// The first pass yields the size that the second one writes at once. The first AddRun ends with
// the steps, and so gives up its lock on the archive before the second asks for it.
int add_in_two_passes(Archiver& archiver) {
  int64_t csize = 0;
  int64_t htsize = 0;
  const int status = status_of([&] {
    AddRun measuring(archiver, {.measures = true});
    htsize = std::ssize(archiver.index.ht);
    const int result = measuring.run();
    csize = measuring.csize();
    print_debug3("40029: calculated cdatasize %s  htsize %s\n", format_thousands(csize).c_str(),
                 format_thousands(htsize).c_str());
    return result;
  });
  // Even a warning ends append here, before anything is written.
  if (status != kStatusOk) {
    print_message("38594: append() something is wrong %d\n", status);
    return status;
  }
  print_debug3("38611: Second round cdatasize %s  htsize %s\n", format_thousands(csize).c_str(),
               format_thousands(htsize).c_str());
  return AddRun(archiver, {.known_csize = csize}).run();
}

}  // namespace
}  // namespace add

int Archiver::add() {
  return add::with_settings(*this, [this] { return add::AddRun(*this).run(); });
}

int Archiver::append() {
  print_message("69023: Append 2-pass *** ALPHA STAGE *** ANTI-RANSOMWARE (FOR chflags sappend)\n");
  if (g_stdin) engine::throw_engine_error("append reads its input twice, so it cannot take -stdin");
  return add::with_settings(*this, [this] { return add::add_in_two_passes(*this); });
}
