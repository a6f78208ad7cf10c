// v.

#include <algorithm>

#include "archive/journal_format.h"
#include "archive/unmatched_names.h"
#include "cli/archiver.h"
#include "engine/error.h"
#include "extract/hash_check.h"
#include "extract/loading.h"
#include "foundation/console.h"
#include "foundation/numbers.h"
#include "foundation/paths.h"
#include "foundation/scoped_override.h"

namespace extract {

namespace {

constexpr char kVerifyCommand = 'v';

const HashCheckVoice kVoice{.thread_share = "66611",
                            .not_found = "66691",
                            .good = "66706",
                            .shows_good = g_debug3,
                            .differs = "66716",
                            .ok_row = "66754",
                            .fail_row = "66753",
                            .missing_row = "66750",
                            .speed = "66760",
                            .name_width = 12,
                            .fail_mark = ""};

// Checks each file of the loaded version at the place where x would put it.
class VerifyRun {
 public:
  explicit VerifyRun(const Archiver& archiver) : archiver_(archiver) {}

  int run() {
    print_heading();
    const NameMapping mapping = archiver_.name_mapping();
    for (const auto& [name, entry] : archiver_.index.dt) {
      if (entry.date == 0 || entry.size == 0 || name.empty() || is_folder_name(name)) continue;
      if (!is_virtual_name(name, entry.date, archiver_.all)) add_file(map_output_name(mapping, name), entry);
    }
    const size_t threads = check_.thread_count(archiver_.threads);
    if (threads != 1 && !g_noeta) {
      const std::string listed = format_thousands(std::ssize(check_.files()));
      print_message("66632: Total files %s -> in %03zu threads -> %s to be checked\n", listed.c_str(), threads,
                    listed.c_str());
    }
    check_.run(threads);
    print_verbose("66658: Scan done, preparing report...\n");
    if (files_ > 0) print_report();
    return std::max(check_.status(), unknown_ > 0 ? kStatusWarning : kStatusOk);
  }

 private:
  void print_heading() const {
    print_message("\n");
    if (g_ssd) {
      print_message("66603: Verify hashes of one version vs filesystem (multithreaded)\n");
    } else if (archiver_.threads == 1) {
      print_message("66608: Verify hashes of one version vs filesystem (monothread)\n");
    } else {
      print_message("66609: Verify hashes of one version vs filesystem (1 thread, -ssd for multithread)\n");
    }
  }

  void add_file(OutputName name, const DT& entry) {
    ++files_;
    const DecodedExtension stored = decode_attr_extension(entry.extension);
    // Old records that changed only a file's attributes hold a CRC-32 of zero.
    const bool by_crc = stored.hashtype.empty() && stored.crc32().value_or(0) != 0;
    if (!by_crc && !stored.has_usable_hash()) {
      ++unknown_;
      if (g_verbose) print_naming({name.path}, "44039: NO hashtype %s\n", name.path.c_str());
      return;
    }
    const HashTypeEntry* type = by_crc ? find_hash_entry(kHashCrc32) : find_hash_entry_by_name(stored.algorithm());
    if (type == nullptr) {
      ++unknown_;
      return print_naming({name.path}, "39202: unknown algo |%s| for %s\n", stored.hashtype.c_str(), name.path.c_str());
    }
    print_debug3("64148:  ----___ myhash %s CRC32 %s type %s\n", stored.hexhash.c_str(), stored.hexcrc32.c_str(),
                 type->name);
    check_.add({std::move(name), type, by_crc ? stored.hexcrc32 : stored.hexhash, entry.size});
  }

  void print_report() const {
    print_separator('-');
    check_.print_rows(files_, true);
    if (unknown_ > 0) print_message("66756: UNKNOWN/NOHASH: %08zu of %08zu (legacy archive?)\n", unknown_, files_);
    print_separator('-');
    check_.print_speed();
  }

  const Archiver& archiver_;
  HashCheck check_{kVoice};
  size_t files_ = 0;
  size_t unknown_ = 0;
};

// The check after an add looks for the add's sources under their own names. What -to, -find or -replace stored under
// others it finds none of, and cannot compare: that is no sound archive. -dataset renames a snapshot to the live
// folder by itself, and its chain must go on.
int refuse_renamed_sources(const Archiver& archiver) {
  const bool renames = !archiver.to_list.empty() || !archiver.searchfrom.empty() || !archiver.replaceto.empty();
  if (!g_dataset.empty()) return kStatusOk;
  if (!renames || std::ranges::any_of(archiver.index.dt, [](const auto& record) { return record.second.date != 0; }))
    return kStatusOk;
  print_notice(
      "66770: The check after the add finds the files under their names on disk, which -to, -find or "
      "-replace changed\n");
  print_notice("66771: Nothing was compared: check the new version with -test, or with x -to into a folder\n");
  return kStatusWarning;
}

}  // namespace

}  // namespace extract

int Archiver::verify(bool read_archive_first) {
  // -force keeps the files that add could not hash in the index, so that they are counted.
  const ScopedOverride keep_unhashed(g_force, true);
  const ScopedOverride testing(test_only, true);
  const ScopedOverride one_version(all, read_archive_first ? 0 : all);
  // The names of an add's -verify are those of its sources, which -to or -find may have stored under others.
  const bool checks_names = command_letter == extract::kVerifyCommand;
  JournalSummary journal;
  std::vector<std::string> unmatched_exclusions;
  if (read_archive_first) {
    const auto read = [&] { journal = read_archive(); };
    if (checks_names) {
      unmatched_exclusions = read_then_drop_excluded(not_list, index.dt, read);
    } else {
      read();
    }
    extract::require_versions(journal);
  }
  if (checks_names) {
    const std::vector<UnmatchedName> unmatched =
        find_unmatched_names(files, only_list, unmatched_exclusions, name_mapping(), index.dt);
    if (const int refused = refuse_unmatched(unmatched, "Nothing was compared"); refused != kStatusOk) return refused;
  } else if (const int refused = extract::refuse_renamed_sources(*this); refused != kStatusOk) {
    return refused;
  }
  return std::max(journal.status(), extract::VerifyRun(*this).run());
}
