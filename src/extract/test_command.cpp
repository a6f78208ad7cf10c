// t.

#include "archive/unmatched_names.h"
#include "cli/archiver.h"
#include "extract/crc_stage.h"
#include "extract/loading.h"
#include "extract/streamed_files.h"
#include "extract/target_folder.h"
#include "foundation/console.h"
#include "foundation/numbers.h"
#include "foundation/paths.h"
#include "foundation/progress.h"
#include "foundation/terminal.h"

namespace extract {

namespace {

// Needs exactly one -to, as only the first is measured. The outcome is that of extract() itself,
// which runs before test() has set test_only.
int test_by_extracting(Archiver& archiver) {
  if (archiver.to_list.size() != 1) {
    print_message("56982: -paranoid needs a -to\n");
    return kStatusError;
  }
  // An unreadable folder also lands here, possibly with 0 bytes shown, and asks for the same
  // confirmation. Declining returns a warning with nothing extracted.
  if (const auto bytes = bytes_at_risk(archiver.to_list.front())) {
    print_message("37333: WARNING the folder <<%s>> contain %s bytes\n\n\n", archiver.to_list.front().c_str(),
                  format_thousands(*bytes).c_str());
    if (!confirm_captcha("withoutmercy", "Extract-check-delete without confirmation")) return kStatusWarning;
  }
  return archiver.extract();
}

// Leaves out records with date 0, empty names and folders, which have no contents to test. The
// plan is handed the addresses of the index's own name and entry, so the index must stay unchanged
// while the plan is in use.
void plan_every_file(Plan& plan, const NameMapping& mapping) {
  for (const auto& [name, entry] : plan.index().dt) {
    if (entry.date == 0 || name.empty() || is_folder_name(name)) continue;
    plan.add({&name, &entry, {map_stored_name(mapping, name)}});
  }
}

// Memory shortage is kept apart from the count of short files because it alone raises the final
// status to kStatusError.
struct Sha1Stage {
  int failed = 0;  // files that came out short
  bool lacked_memory = false;
};

// Decompresses everything through the sink and then counts the files that stayed incomplete. With
// 10 files of which 2 came out short, it reports 8 of 10 OK and returns 2. Bad files are added to
// the announced total only, since they are not among plan.files().
Sha1Stage run_sha1_stage(const Archiver& archiver, Plan& plan, Sink& sink, int64_t start_ms) {
  const uint32_t threads = archiver.threads;
  const int files = static_cast<int>(plan.files().size());
  print_message("57071: To be checked %s in %s files (%u threads)\n", format_thousands(plan.bytes_total()).c_str(),
                format_thousands(files + plan.bad_files()).c_str(), threads);
  if (threads == 1) print_verbose("36167: monothread decompress (test)\n");
  const InputArchive archive(archiver.archive);
  const WorkerReport report = run_workers(plan, archive, sink, threads);
  const double block_memory = report.largest_block_memory;
  // Must come before the incomplete files are listed, because the workers cannot place these files
  // and they would still count as short.
  extract_streamed_files(plan, archive, nullptr);

  const int failed = list_incomplete_files(plan, {"57113", "57114: UJO"});
  if (failed > 0) {
    print_message("\nChecked %d of %d files OK (%d errors) using %1.3f MB x %u threads\n", files - failed, files,
                  failed, block_memory / 1e6, threads);
  } else {
    // The memory figure is an estimate from above: the largest block's need times the requested
    // threads, though fewer workers may have run. 4 threads at 50 MB give 200 MB.
    print_message("57170: SHA1 stage time %10.2f no error detected (RAM ~%s), try CRC-32 (if any)\n",
                  seconds_since(start_ms), format_size(static_cast<int64_t>(threads * block_memory)).c_str());
  }
  return {failed, report.lacked_memory};
}

// An unsound archive is reported as such even when some files had no CRC-32; "UNKNOWN" appears
// only if nothing else went wrong. `sound` also covers journal, bad-file and SHA-1 errors, so it
// can be false with no wrong CRC-32.
void print_verdict(const CrcVerdict& crc, int files, bool sound) {
  if (crc.unchecked > 0)
    print_message("57254: UNcheck         : %08d of %08d (legacy archive?)\n", crc.unchecked, files);
  if (crc.wrong > 0) {
    print_message("57262: ERRORS          : %08d (ERROR in CRC-32, SHA-1 collisions?)\n", crc.wrong);
    print_separator('-');
  }
  if (crc.unchecked > 0) print_message("57267: WARNING         : %08d (Cannot say anything)\n", crc.unchecked);
  if (crc.good > 0) print_message("57269: GOOD            : %08d of %08d (stored=decompressed)\n", crc.good, files);
  if (!sound) {
    print_message("57279: WITH ERRORS\n");
  } else if (crc.unchecked > 0) {
    print_message("57273: VERDICT         : UNKNOWN  (Cannot say anything)\n");
  } else {
    print_message("57275: VERDICT         : OK                   (CRC-32 stored vs decompressed)\n");
  }
}

// 0 when the journal, every fragment of the chosen version and every file's CRC-32 are sound; 1 when a file has no
// CRC-32 to be checked against; 2 when a block found no memory to be tested in.
int test_in_memory(Archiver& archiver) {
  const int64_t start_ms = now_ms();
  const ExcludingLoad load = load_index_excluding(archiver);
  const JournalSummary& journal = load.journal;
  const NameMapping mapping = archiver.name_mapping();
  const std::vector<UnmatchedName> unmatched =
      find_unmatched_names(archiver.files, archiver.only_list, load.unmatched_exclusions, mapping, archiver.index.dt);
  // Names that match nothing end the test here, before any block is decompressed.
  if (const int refused = refuse_unmatched(unmatched, "Nothing was tested"); refused != kStatusOk) return refused;
  Plan plan(archiver.index, Plan::Origin::kTest);
  plan_every_file(plan, mapping);

  // The plain Sink drops the bytes, and CrcSink is built on top of it. Both it and the plan are
  // declared first so that they outlive the CrcSink that refers to them.
  Sink nowhere;
  CrcSink crcs(plan, nowhere);
  const auto [failed, lacked_memory] = run_sha1_stage(archiver, plan, crcs, start_ms);
  const CrcVerdict verdict = crcs.check_files(mapping);
  // One error of any kind is enough: 0 + 0 + 1 + 0 is not 0. Unchecked files are left out, as they
  // prove nothing wrong, but they still keep the status below from being kStatusOk.
  const bool sound = journal.errors() + plan.bad_files() + failed + verdict.wrong == 0;
  print_verdict(verdict, static_cast<int>(plan.files().size()) + plan.bad_files(), sound);
  return lacked_memory ? kStatusError : sound && verdict.unchecked == 0 ? kStatusOk : kStatusWarning;
}

}  // namespace

}  // namespace extract

// Named files take precedence over -paranoid, which then only changes the heading. Without either,
// the archive is tested in memory, and -verify and -collision may add their own checks.
int Archiver::test() {
  if (!files.empty()) {
    print_message("%s\n", g_checksum || g_verify || g_paranoid ? "56960: SHA-1-chunked verify+HASH checksum"
                                                               : "56951: SHA-1-chunked verify");
    return testverify();
  }
  if (g_paranoid) return extract::test_by_extracting(*this);

  test_only = true;
  int status = extract::test_in_memory(*this);
  const auto check_also = [&](int other) {
    // An added check can raise the status to a warning at most: its 2 counts as 1, while a 2 from
    // the memory test stays 2.
    status = std::max(status, other == kStatusOk ? kStatusOk : kStatusWarning);
  };
  if (g_verify) {
    print_separator('+');
    print_message("57285: Re-testing (hashing) from filesystem (-verify) if possible\n");
    // False makes verify work on the index that the memory test has already loaded, instead of
    // reading the archive again.
    check_also(verify(false));
  }
  if (g_collision) check_also(collision(true));
  return status;
}
