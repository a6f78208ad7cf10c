/*
 * Tests an archive in three stages: check its structure while decoding it, rebuild the hashes from
 * what was decoded, and compare them. JournalContents carries the data from the first stage to the
 * second, and HashComparison carries the counts from the third to the summary, the verdict and the
 * returned status. A fault in the first stage stops the run from inside its handler, so the later
 * stages work only on contents that were read without one.
 */
#include "refdecoder/paranoid_test.h"

#include <new>

#include "cli/archiver.h"
#include "foundation/console.h"
#include "foundation/numbers.h"
#include "foundation/run_end.h"
#include "refdecoder/error.h"
#include "refdecoder/hash_comparison.h"
#include "refdecoder/hash_rebuild.h"
#include "refdecoder/stopwatch.h"
#include "refdecoder/structure_check.h"

namespace refdecoder {
namespace {

[[noreturn]] void stop_at_fault(uint64_t offset, const char* fault) {
  // The progress line ends in a carriage return, so without this newline the message would be
  // printed over it.
  print_message("\n");
  // The offset is printed through a double, which holds whole numbers exactly up to 2^53.
  print_message("41975: Error at offset %1.0f: %s\n", static_cast<double>(offset), fault);
  stop_with_status(1);
}

// Returns the number of versions dated before the one they follow.
int64_t read_whole_archive(const std::string& archive, const std::optional<PasswordKey>& key,
                           JournalContents& contents) {
  RefInputFile input;
  // Declared outside the try block because both handlers ask it for the offset of the block being
  // read. It only takes a reference to the input, which is opened afterwards.
  StructureCheck check(input, contents);
  try {
    input.open(archive, key);
    check.run();
  } catch (const RefError& error) {
    stop_at_fault(check.ref_block_offset(), error.what());
  } catch (const std::bad_alloc&) {
    // Memory that runs out while decoding is reported like a fault in the block at hand.
    stop_at_fault(check.ref_block_offset(), "out of memory");
  }
  print_message("\n");
  print_message("56401: %s bytes of %s tested\n", format_thousands(input.count()).c_str(), archive.c_str());
  return check.backdated_versions();
}

void end_stage() { print_separator('-'); }

// The total time and the total count are always printed, the other lines only for counts above
// zero.
void print_summary(const HashComparison& counts, int64_t virtual_names, double seconds) {
  const std::string total = format_thousands(counts.total);
  print_message("\n");
  print_message("56720: SUMMARY : %12.2f (total time)\n", seconds);
  if (virtual_names > 0) {
    print_message("56721: Virtual : %12s (skipped, does not exists in legacy mode)\n",
                  format_thousands(virtual_names).c_str());
  }
  print_message("56722: Total   : %12s\n", total.c_str());
  if (counts.errors > 0) {
    print_message("56723: ERRORS  : %12s (ERROR:  something WRONG)\n", format_thousands(counts.errors).c_str());
  }
  if (counts.cannot_verify > 0) {
    print_message("56724: WARNING : %12s (UNKNOWN:cannot verify nohash)\n",
                  format_thousands(counts.cannot_verify).c_str());
  }
  if (counts.without_hash > 0) {
    print_message("56728: NO HASH : %12s (stored without a hash: decoded, but not compared)\n",
                  format_thousands(counts.without_hash).c_str());
  }
  if (counts.not_found > 0) {
    print_message("56725: WARNING : %12s (UNKNOWN:file not found)\n", format_thousands(counts.not_found).c_str());
  }
  if (counts.good > 0) {
    print_message("56726: GOOD    : %12s of %12s (stored=decompressed)\n", format_thousands(counts.good).c_str(),
                  total.c_str());
  }
  if (counts.sure > 0) {
    print_message("56727: SURE    : %12s of %12s (stored=decompressed=file on disk)\n",
                  format_thousands(counts.sure).c_str(), total.c_str());
  }
}

// The first condition that holds decides: errors outrank files that could not be verified, and
// those outrank success. With 1 error and 5 files without a hash, the verdict is WITH ERRORS.
void print_verdict(const HashComparison& counts, bool against_disk) {
  if (counts.errors > 0) {
    print_message("56756: WITH ERRORS\n");
  } else if (counts.cannot_verify > 0 || counts.without_hash > 0) {
    print_message("56745: Unknown (cannot verify)\n");
  } else if (against_disk) {
    print_message("56748: All OK (paranoid test with check against filesystem)\n");
  } else {
    print_message("56749: All OK (paranoid test)\n");
  }
}

}  // namespace
}  // namespace refdecoder

int run_paranoid_test(const std::string& archive, const std::optional<PasswordKey>& key) {
  using namespace refdecoder;
  print_message("56001: PARANOID TEST: working on %s\n", archive.c_str());
  // Started before the archive is read, so that the summary's time covers all three stages.
  const Stopwatch stopwatch;

  JournalContents contents;
  const int64_t backdated_versions = read_whole_archive(archive, key, contents);
  end_stage();

  const RebuiltHashes rebuilt = rebuild_hashes(contents);
  end_stage();

  const bool against_disk = g_verify || g_paranoid;
  const HashComparison counts = compare_hashes(rebuilt, against_disk);
  print_summary(counts, contents.virtual_names(), stopwatch.seconds());
  print_verdict(counts, against_disk);
  if (counts.errors > 0) return kStatusError;
  // A file stored without a hash raises the warning status just as a backdated version does. Files
  // counted in cannot_verify change the verdict's text but not this status.
  return backdated_versions > 0 || counts.without_hash > 0 ? kStatusWarning : kStatusOk;
}

int Archiver::paranoid_test() { return run_paranoid_test(archive, g_key); }
