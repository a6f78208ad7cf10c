// zfslist, zfssize and zfspurge: three views of a selection of snapshots. None of them changes a pool.

#include "backup/zfs/script.h"
#include "backup/zfs/snapshots.h"
#include "cli/archiver.h"
#include "cli/help/help.h"
#include "foundation/console.h"
#include "foundation/text.h"

namespace zfs {
namespace {

// What sets the three commands apart. `word` is both the name in the usage message and the topic
// of the help, and the defaults make a plain list of names.
struct Report {
  const char* word;
  int usage_number;
  int quotes_number;
  std::string_view command = {};  // makes each line a shell command on its snapshot
  bool shows_size = false;
};

int explain_usage(const Report& report) {
  print_message("%d: %s needs 1 or 2 parameter(s)\n\n", report.usage_number, report.word);
  print_message("%d: *** DO NOT FORGET THE DOUBLEQUOTE ***\n\n", report.quotes_number);
  print_command_help(report.word);
  return kStatusWarning;
}

void trace_listing(const std::string& raw) {
  if (!g_debug3) return;
  print_message("55444: %s\n", raw.c_str());
  int index = 0;
  for (const std::string& line : split_string(raw, '\n'))
    print_message("55452: LINE   %08d |%s|\n", index++, line.c_str());
}

// The shared body of the three commands. Bad operands and an empty selection return a warning, an
// ambiguous selection or a script that cannot be opened an error.
int zfs_snapshot_report(const std::vector<std::string>& operands, const Report& report) {
  if (operands.empty() || operands.size() > 2) return explain_usage(report);
  const SnapshotListing listing = list_zfs_snapshots(SnapshotFilter::from_operands(operands));
  trace_listing(listing.raw);
  if (listing.selected.empty()) {
    print_message("32030: nothing to do. Do you use the doublequote?\n");
    return kStatusWarning;
  }
  // Tested before the script is opened, so a refused selection leaves no script behind.
  if (!listing.is_unambiguous()) return kStatusError;
  auto script = OptionalScript::open();
  if (!script) return kStatusError;

  for (const Snapshot& snapshot : listing.selected) {
    const std::string name = snapshot.full_name();
    // A bare name is left unquoted because it is only a listing. Behind a command it becomes a
    // shell argument and is quoted.
    const std::string line = report.command.empty() ? name : std::string(report.command) + shell_quote(name);
    // The size goes to the screen only. The script gets the line without it.
    print_raw((report.shows_size ? format_text("%10s - ", snapshot.used.c_str()) : "") + line + "\n");
    script->add_line(line);
  }
  script->finish();
  return kStatusOk;
}

}  // namespace
}  // namespace zfs

int Archiver::zfslist() {
  return zfs::zfs_snapshot_report(files, {.word = "zfslist", .usage_number = 58479, .quotes_number = 58478});
}

int Archiver::zfssize() {
  return zfs::zfs_snapshot_report(
      files, {.word = "zfssize", .usage_number = 60702, .quotes_number = 60703, .shows_size = true});
}

// Prints and scripts the destroy commands but runs none. The space that ends `command` separates
// it from the quoted name.
int Archiver::zfspurge() {
  return zfs::zfs_snapshot_report(
      files, {.word = "zfspurge", .usage_number = 58738, .quotes_number = 58731, .command = "zfs destroy "});
}
