/*
 * Prints the end of a mirror run from the counters and step times gathered in a MirrorReport, and
 * changes none of them. print_summary() gives the tallies and rates, print_profile() the time of
 * the steps. The rates divide by seconds_of(), so a step that took no time still gives a number.
 */
#include "filetools/mirror/mirror_report.h"

#include <string>

#include "foundation/console.h"
#include "foundation/numbers.h"
#include "foundation/text.h"
#include "options/options.h"

namespace mirror {
namespace {

// The extra millisecond keeps a quotient finite.
double seconds_of(int64_t milliseconds) { return (milliseconds + 1) / 1000.0; }

// 5,000,000 bytes in 999 ms count as one full second and give 5,000,000.
std::string format_speed(int64_t bytes, int64_t milliseconds) {
  return format_thousands(static_cast<int64_t>(bytes / seconds_of(milliseconds)));
}

void print_tally(const char* label, const FileTally& tally, const std::string& ending = "") {
  if (tally.files == 0) return;
  print_message("%s %12s %20s B%s\n", label, format_thousands(tally.files).c_str(),
                format_thousands(tally.bytes).c_str(), ending.c_str());
}

void print_timed_tally(const char* label, const FileTally& tally, int64_t milliseconds) {
  print_tally(
      label, tally,
      format_text(" in %9.2fs %15s/s", seconds_of(milliseconds), format_speed(tally.bytes, milliseconds).c_str()));
}

}  // namespace

void MirrorReport::print_summary(int64_t elapsed_ms) const {
  print_tally("59445: =  ", equal);
  // kCopy runs for the whole of FileMirror::copy(), opening and renaming included, so this is not
  // the speed of the bare transfer.
  print_timed_tally("59447: +  ", copied, profile.milliseconds(Profile::kCopy));
  print_tally("59449: xls", office);
  print_timed_tally("59451: -  ", deleted, profile.milliseconds(Profile::kDelete));
  print_message("\n");
  print_message("59455: Robocopy time  %9.2f  - Slaves getinfo %9.2f s\n", seconds_of(elapsed_ms),
                profile.milliseconds(Profile::kCheckDestination) / 1000.0);
  // Here the divisor is the whole run. written_bytes counts what was really written: an append
  // adds just the tail, a source read twice adds both readings.
  print_message("59457: Written bytes %s (%s) @ %s B/s\n", format_thousands(written_bytes).c_str(),
                format_size(written_bytes).c_str(), format_speed(written_bytes, elapsed_ms).c_str());
  // FileMirror also counts files here whose date or mode could not be set.
  if (touch_errors > 0) {
    print_message("57888: WARNING - SOME FOLDER TOUCH ERROR %s\n", format_thousands(touch_errors).c_str());
  }
}

// The steps overlap, so the figures do not add up to the run's time: opening, stamping and
// renaming a new copy are charged to their own steps and to kCopy as well.
void MirrorReport::print_profile() const {
  using enum Profile::Step;
  // Whole milliseconds, rounded down: 1.9 ms shows as 1.
  const auto ms = [this](Profile::Step step) { return format_thousands(profile.milliseconds(step)); };
  print_separator('=');
  print_message("59461: localexists  %10s loc.exist2 %10s loc.make %10s\n", ms(kFindSlave).c_str(),
                ms(kFindSlaveAgain).c_str(), ms(kMakeSlave).c_str());
  print_message("59462: check_source %10s check_dest %10s makepath %10s\n", ms(kCheckSource).c_str(),
                ms(kCheckDestination).c_str(), ms(kMakeFolder).c_str());
  print_message("59463: makepath2    %10s isequal    %10s close    %10s\n", ms(kMakeParent).c_str(),
                ms(kCompare).c_str(), ms(kCloseCopy).c_str());
  print_message("59464: close2       %10s touch      %10s delete   %10s\n", ms(kRenameCopy).c_str(),
                ms(kStampFile).c_str(), ms(kDelete).c_str());
  print_message("59465: readopen     %10s openout    %10s fclose   %10s\n", ms(kOpenSource).c_str(),
                ms(kOpenDestination).c_str(), ms(kCloseSource).c_str());
  print_message("59466: getfolderinf %10s setfolder  %10s \n", ms(kFindSlaveFolder).c_str(), ms(kTouchPass).c_str());
  // The copy column holds a number of files, not a time; the speed after it is the part that uses
  // kCopy.
  print_message("59467: buffersize   %10s scandir    %10s copy     %10s @ %s/s\n", format_thousands(g_buffer).c_str(),
                ms(kScan).c_str(), format_thousands(copied.files).c_str(),
                format_speed(copied.bytes, profile.milliseconds(kCopy)).c_str());
  print_message(g_vesko ? "59468: FOLDER-TOUCH WITH -vesko (check-before-touch)\n"
                        : "59469: FOLDER-TOUCH-WITHOUT-MERCY PROFILE (try -vesko to check-before-set)\n");
  print_message("59472: getfolder    %10s getfolder2 %10s setfold  %10s\n", ms(kReadMasterFolder).c_str(),
                ms(kReadSlaveFolder).c_str(), ms(kStampFolder).c_str());
  print_message("59473: touched      %10s totaltouch %10s\n", format_thousands(touched_folders).c_str(),
                ms(kTouchPass).c_str());
}

}  // namespace mirror
