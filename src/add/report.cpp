/*
 * Prints the console text that surrounds the writing of one version: a heading with the planned
 * work first, then the chunk list, the statistics, the resized files, an alarm or a closing
 * summary. The figures come from the job's plan and tally, while the archive growth is worked out
 * from the destination and the output's position. Nothing here changes the tally or the archive;
 * the size alarm alone also leaves an error text with the engine. In verbose mode the statistics
 * take another, longer form instead of the short one.
 */
#include "add/report.h"

#include <cstdlib>

#include "engine/error.h"
#include "foundation/console.h"
#include "foundation/dates.h"
#include "foundation/numbers.h"
#include "foundation/progress.h"
#include "foundation/text.h"

namespace add {
namespace {

// Start and compressed are byte counts whose sum is shown as the total. The tags are short
// suffixes and may be empty.
struct Growth {
  int64_t start;
  int64_t compressed;
  std::string compressed_tag;
  std::string total_tag;
};

// Splits the output's position into what was there before and what this run added. Resuming at
// 1,000 with offset 0 and a final position of 1,500 gives a start of 1,000 and 500 compressed.
Growth growth_of(const Destination& destination, const OutputArchive& out) {
  // Without a resume point, the offset counts as the start only under -chunk. With offset 1,000
  // and position 1,500 that gives 1,000 + 500; otherwise it gives 0 + 500, the size of the new
  // output alone.
  const int64_t start = destination.resume_at.value_or(g_chunk != 0 ? destination.offset : 0);
  const int64_t compressed = out.tell() - destination.offset - destination.resume_at.value_or(0);
  if (g_chunk != 0) return {start, compressed, format_text("[CKS #%zu]", out.created_files().size()), "[TOT]"};
  return {start, compressed, "", destination.is_new_part ? "[LAST]" : ""};
}

// The fixed width of 21 lines the numbers up on the right, whatever their length.
void print_figure(const char* lead, int64_t value, const char* meaning) {
  print_message("%s%21s %s\n", lead, format_thousands(value).c_str(), meaning);
}

void print_verbose_statistics(const VersionJob& job, const Growth& growth, const std::string& speed) {
  if (const Plan::Counts& counts = job.plan.counts(); counts.office_files > 0) {
    print_message("64013: Forced XLS/PPT has included %s bytes in %s files\n",
                  format_thousands(counts.office_bytes).c_str(), format_thousands(counts.office_files).c_str());
  }
  print_figure("64078: ", growth.start, "starting size");
  print_figure("64110: ", job.tally.bytes_expected, "data to be added");
  print_figure("64111: ", job.tally.bytes_new, "after deduplication");
  print_figure("64112: ", growth.compressed, "after compression");
  print_figure("64113: ", growth.start + growth.compressed, ("total size " + growth.total_tag).c_str());
  print_message("64114: Total speed %s/s\n", speed.c_str());
  print_message("64115: IO buffer %s\n", format_thousands(g_buffer).c_str());
}

// A count of zero prints nothing, so the heading gets these lines just for unusual names that were
// found.
void print_count(const char* label, int64_t count) {
  if (count != 0) print_message("%s %9s\n", label, format_thousands(count).c_str());
}

// Puts the space into the tag itself, so that an empty tag leaves no gap in the sentence around
// it.
std::string with_space(const std::string& tag) { return tag.empty() ? tag : " " + tag; }

// A count of zero gives an empty string, which lets the caller join several parts and test whether
// there is anything to print.
std::string labelled(const char* label, int64_t count) { return count > 0 ? label + format_thousands(count) : ""; }

}  // namespace

void print_integrity_type() {
  if (g_vss) {
    print_message("61749: Volume Shadow Copies runs only on Windows\n");
    print_message("61752: VSS: end\n");
  }
  print_verbose("61767: Integrity check type: %s%s\n", hash_type_display_name(g_tamlootype).c_str(),
                g_verify ? " + CRC-32 by fragments" : "");
}

void print_heading(const VersionJob& job, bool counts_only) {
  const Archiver& archiver = job.archiver;
  const Plan::Counts& counts = job.plan.counts();
  const std::string bytes = format_thousands(counts.bytes_to_read);
  const std::string size = format_size(counts.bytes_to_read);
  const std::string files = format_thousands(std::ssize(job.plan.vf()));
  const std::string folders = format_thousands(counts.folders);
  // None of the three branches ends the line, because the method and the version comment may still
  // follow on it. The newline comes after them.
  if (counts_only) {
    print_message("62643: Processing %s bytes (%s) in %s files, %s folders, %u threads ", bytes.c_str(), size.c_str(),
                  files.c_str(), folders.c_str(), archiver.threads);
  } else if (g_stdin) {
    print_message("62653: Stdin ");
  } else {
    print_message("62660: Add %s: %s files, %s bytes (%s), %s folders, %u threads",
                  format_date(archiver.version_date, g_utc).c_str(), files.c_str(), bytes.c_str(), size.c_str(),
                  folders.c_str(), archiver.threads);
  }
  print_verbose(": -m%s ", job.limits.method.c_str());
  if (g_comment && !archiver.comment.empty()) print_message("<<%s>>", archiver.comment.c_str());
  print_message("\n");
  print_count("62681: Long filenames (>255)", counts.long_names);
  print_count("62686: ADS ($:DATA)         ", counts.ads_names);
  if (archiver.threads <= 1) print_verbose("39234: monothread compress\n");
  // Pushes the heading out before the long work starts, even if the console buffers its output.
  flush_console();
}

// The output must have created at least one file, since the last name is printed whether or not
// the full list is.
void print_chunks(const Destination& destination, const OutputArchive& out, int64_t csize) {
  const std::vector<std::string>& names = out.created_files();
  print_debug3("63371: old archive_size %s\n", format_thousands(destination.offset).c_str());
  print_debug3("63372: new archive_size %s\n", format_thousands(out.tell()).c_str());
  if (g_verbose) {
    print_rule_line('-');
    for (size_t i = 0; i < names.size(); ++i) {
      // Chunks are numbered from 1 here, although the list of names is indexed from 0.
      print_message("63384: Chunk %08zu %21s %s\n", i + 1, format_thousands(prendidimensionefile(names[i])).c_str(),
                    names[i].c_str());
    }
    print_rule_line('=');
  }
  print_message("63371: INFO: The last chunk is: %s\n", names.back().c_str());
  print_debug3("63400: thecdatasize %21s\n", format_thousands(csize).c_str());
}

void print_statistics(const VersionJob& job, const Destination& destination, const OutputArchive& out,
                      bool counts_only) {
  const Tally& tally = job.tally;
  const auto elapsed_ms = static_cast<double>(now_ms() - start_time_ms);
  // Below one millisecond the speed is given as 0, which avoids a division by zero. The product is
  // formed in floating point, so large byte counts cannot overflow it: 5,000,000 bytes in 2,000 ms
  // give 2,500,000 bytes per second.
  const std::string speed = format_size(
      elapsed_ms < 1 ? 0 : static_cast<int64_t>(static_cast<double>(tally.bytes_expected) * 1000 / elapsed_ms));
  const Growth growth = growth_of(destination, out);
  if (g_verbose) return print_verbose_statistics(job, growth, speed);

  const std::string expected = format_thousands(tally.bytes_expected);
  const std::string deduplicated = format_thousands(tally.bytes_new);
  print_message("\n");
  // A run that neither counts only nor changed any file prints just the blank line above.
  if (counts_only) {
    print_message("64031: %s bytes, %s after deduplication, at %s/s\n", expected.c_str(), deduplicated.c_str(),
                  speed.c_str());
  } else if (tally.updated_files + tally.new_files + tally.files_removed > 0) {
    print_message("64037: %s bytes read, %s after deduplication, %s compressed%s\n", expected.c_str(),
                  deduplicated.c_str(), format_thousands(growth.compressed).c_str(),
                  with_space(growth.compressed_tag).c_str());
    print_message("64038: Archive %s + %s = %s bytes%s, at %s/s\n", format_thousands(growth.start).c_str(),
                  format_thousands(growth.compressed).c_str(),
                  format_thousands(growth.start + growth.compressed).c_str(), with_space(growth.total_tag).c_str(),
                  speed.c_str());
  }
}

void print_resized_files(const VersionJob& job) {
  // The tally tells whether there is anything to list, so the entries are not walked in vain.
  if (!g_verbose || job.tally.resized_files == 0) return;
  print_separator('!');
  for (const Entry* entry : job.plan.vf()) {
    // A failed entry has no complete content, so its size would say nothing about a change.
    if (entry->failed() || entry->content.size == entry->file().size) continue;
    print_naming({entry->path()}, "66383: exp %15s get %15s %s\n", format_thousands(entry->file().size).c_str(),
                 format_thousands(entry->content.size).c_str(), entry->path().c_str());
  }
  print_message("66465: expected total_size %21s\n", format_thousands(job.tally.bytes_expected).c_str());
  print_message("66465: hashed   total_size %21s\n", format_thousands(job.tally.bytes_done).c_str());
  print_separator('!');
}

void print_size_alarm(const Tally& tally) {
  print_message("\n");
  // The difference is shown without its sign, as either figure can be the larger: files may have
  // grown as well as shrunk.
  print_message("38271: HOUSTON expected %s, done %s, diff %s\n", format_thousands(tally.bytes_expected).c_str(),
                format_thousands(tally.bytes_done).c_str(),
                format_thousands(std::abs(tally.bytes_expected - tally.bytes_done)).c_str());
  print_message("38271: Corrupted source files? Lost connection? Cannot access? Media full?\n");
  print_message("38271: =>The updated .zpaq archive is almost certainly incompleted\n");
  // Also keeps the reason as the engine's last error, for callers that look there instead of at
  // the console.
  engine::set_last_error_text("38271: HOUSTON something seems wrong expected vs done");
}

// Three new files and one removed print "Files added +3 removed -1"; a version without such
// changes prints nothing.
void print_closing_summary(const Tally& tally) {
  const std::string counts = labelled(" added +", tally.new_files) + labelled(" updated #", tally.updated_files) +
                             labelled(" removed -", tally.files_removed);
  if (!counts.empty()) print_message("67504: Files%s\n", counts.c_str());
}

}  // namespace add
