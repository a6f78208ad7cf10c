/*
 * Starts the process, runs one command and turns its outcome into the exit status. main prepares
 * the descriptors and the interrupt watcher, run reads the command line, and run_command carries
 * the command out and concludes it. A RunStopped exception ends either stage early with the status
 * it carries.
 */
#include <unistd.h>

#include <cstdlib>

#include "cli/archiver.h"
#include "foundation/console.h"
#include "foundation/failure.h"
#include "foundation/interrupt.h"
#include "foundation/numbers.h"
#include "foundation/run_end.h"
#include "foundation/standard_streams.h"

namespace {

void print_memory_estimate(const Archiver& archiver) {
  const int64_t internal = estimate_dt_ram(archiver.index.dt), external = estimate_dt_ram(archiver.edt);
  print_message("57753: internal  count %12s ~%18s\n", format_thousands(archiver.index.dt.size()).c_str(),
                format_thousands(internal).c_str());
  print_message("57754: external  count %12s ~%18s\n", format_thousands(archiver.edt.size()).c_str(),
                format_thousands(external).c_str());
  print_message("57755: RAM for files' data (approx) ~%18s\n", format_thousands(internal + external).c_str());
}

// Without it an interrupt would skip the housekeeping, so no run begins without it.
bool has_interrupt_watcher() {
  return reporting_failure([] {
           start_interrupt_watcher();
           return kStatusOk;
         }) == kStatusOk;
}

int run_command(Archiver& archiver) try {
  // The output check receives the command's status and has the last word on it, before the verdict
  // is given.
  const int status = check_written_output(reporting_failure([&] { return archiver.dispatch_command(); }));
  static_cast<void>(hold_off_interrupt());  // an interrupted run gets no verdict
  if (g_debug) print_memory_estimate(archiver);
  return conclude_command(status);
} catch (const RunStopped& stop) {
  conclude_stopped_command(stop);
  return stop.status;
}

int run(Archiver& archiver, int argc, char** argv) try {
  const int status = reporting_failure([&] { return archiver.parse_command_line(argc, argv); });
  note_command_line_read();
  // Only a positive status ends the run here, before any command has begun.
  return status > 0 ? status : run_command(archiver);
} catch (const RunStopped& stop) {
  return stop.status;
}

}  // namespace

int main(int argc, char** argv) {
  // Comes before anything that could open a file and be given the number of a standard stream.
  if (!reserve_standard_descriptors()) return kStatusError;
  g_nocolor = isatty(STDOUT_FILENO) == 0;
  if (!has_interrupt_watcher()) return close_run(kStatusError);

  Archiver archiver;
  const int status = run(archiver, argc, argv);
  // Held to the very end: std::exit does not destroy local objects, so neither this nor the
  // archiver is released before the process ends.
  const auto hold = hold_off_interrupt();
  // Leaves the index to the system, which frees millions of records faster than their destructors would.
  std::exit(close_run(status));
}
