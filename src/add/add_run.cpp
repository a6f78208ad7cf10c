/*
 * Adds one version to an archive, or only measures its data for the first pass of append. The
 * constructor reads the old archive, and run() then refuses what cannot be continued before
 * write_version() plans the work and opens the outputs. From there the data goes out either as
 * streaming blocks or as a journal, and a journal that is really written ends in finish(), which
 * copies, checks and records it. The steps share the destination and the tally, and the measuring
 * pass takes the same path with an output that has no file name. A Stopped or another exception
 * may leave run() at nearly every step.
 */
#include "add/add_run.h"

#include <algorithm>

#include "add/after_add.h"
#include "add/checktxt.h"
#include "add/interrupted_backup.h"
#include "add/output_checks.h"
#include "add/plan.h"
#include "add/report.h"
#include "add/stopped.h"
#include "add/streaming.h"
#include "archive/companion_text.h"
#include "engine/error.h"
#include "foundation/console.h"
#include "foundation/dates.h"
#include "foundation/numbers.h"
#include "foundation/run_end.h"

namespace add {

// The tally starts with the errors met while reading the old archive, so `destination_` must be
// declared, and thereby initialized, before `tally_`.
AddRun::AddRun(Archiver& archiver, Pass pass)
    : archiver_(archiver),
      pass_(pass),
      limits_(archiver.method, archiver.fragment),
      destination_(find_destination(archiver, pass.measures)),
      tally_{.error_count = destination_.read_errors} {
  g_archive = destination_.arcname;
}

// The refusals come first, while no output is open. Measuring and streaming runs return the status
// of the writing as it is, without the steps of finish().
int AddRun::run() {
  // undo_empty_version() takes this mark back when the version turns out to hold nothing.
  note_added_version(AddedVersion::kBegun);
  require_unique_comment();
  require_same_format();
  require_separate_companion(destination_, archiver_.checktxt);
  require_separate_companion(destination_, archiver_.fasttxt);
  if (counts_only()) require_sound_journal();
  finish_interrupted_backup(archiver_.index, destination_);
  // This must precede the writing: adapt() asks for checksums of the outputs only if `fasttxt_`
  // exists by then.
  if ((g_fasttxt || !archiver_.fasttxt.empty()) && !counts_only()) fasttxt_.emplace(archiver_, destination_);
  const int status = write_version();
  return counts_only() || limits_.is_streaming() ? status : finish(status);
}

// An empty comment is always accepted. Otherwise a single earlier version with a matching comment
// is enough to stop.
void AddRun::require_unique_comment() const {
  const std::string& comment = archiver_.comment;
  if (comment.empty() || archiver_.collect_version_comments(comment).found == VersionComments::kNone) return;
  print_message("38579: version comment must be unique, aborting <<%s>>\n", comment.c_str());
  throw Stopped{};
}

// One archive cannot mix the two formats. A version with a date marks a journaling archive, and a
// block with a negative `usize` a streaming one. A new archive has neither and may become either.
void AddRun::require_same_format() const {
  const bool streams = limits_.is_streaming();
  if (streams && !destination_.index_name.empty()) engine::throw_engine_error("cannot index in streaming mode");
  const ArchiveIndex& index = archiver_.index;
  if (streams && std::ranges::any_of(index.ver, [](const Version& version) { return version.date != 0; }))
    engine::throw_engine_error("cannot update journaling archive in streaming format");
  if (!streams && std::ranges::any_of(index.block, [](const Block& block) { return block.usize < 0; }))
    engine::throw_engine_error("cannot update streaming archive in journaling format");
}

// There is no second pass after a first one with errors. An append that was killed leaves such a journal.
void AddRun::require_sound_journal() const {
  if (destination_.read_errors == 0) return;
  engine::throw_engine_error(destination_.pattern + " is damaged or cut short, and append does not write behind that");
}

int AddRun::write_version() {
  Plan plan(archiver_, destination_);
  if (plan.misses_find()) {
    print_notice_naming({archiver_.searchfrom}, "62571: Nothing that add found matches -find <<%s>>\n",
                        archiver_.searchfrom.c_str());
    print_notice("62572: Nothing was written: check -find, which names whole parts of the paths\n");
    throw Stopped{kStatusWarning};
  }
  // The status is at least a warning, and higher if the plan or the tally has something worse to
  // report.
  if (plan.has_nothing_to_do()) {
    print_message("\n");
    print_message("62556: QUIT: total size,file/folder count == zero. Already archived/wrong/inaccessible source?\n");
    throw Stopped{std::max({kStatusWarning, plan.status(), tally_.status()})};
  }
  // These checks and the output folder come before any output is opened, so a refusal here leaves
  // no half-written version.
  if (g_chunk != 0) require_room_for_chunks(destination_, plan.counts().scanned_bytes);
  require_same_archive(destination_);
  if (!counts_only()) prepare_output_folder(destination_);

  // The index is opened first: it must not turn out to be unusable once the version is in the archive.
  std::optional<OutputArchive> index;
  if (!destination_.index_name.empty() && !counts_only()) index.emplace(adapt(destination_.index_target()));
  OutputArchive out(output_target());
  print_debug2("62106: out on %s\n", destination_.arcname.c_str());
  if (g_chunk != 0)
    print_debug3("62989: After inputarchive in.totalsize() is %s\n", format_thousands(destination_.offset).c_str());

  const VersionJob job{archiver_, plan, limits_, tally_};
  print_heading(job, counts_only());
  try {
    // A streaming run returns from here. Its tally counts as a warning at most, unless it is
    // marked faulty, which makes it an error; the plan's status can still raise the result.
    if (limits_.is_streaming()) {
      write_streaming_blocks(job, out);
      return std::max(plan.status(), tally_.is_faulty ? kStatusError : std::min(tally_.status(), kStatusWarning));
    }
    write_journal(job, out, index ? &*index : nullptr);
  } catch (const FileError& error) {
    stop_after_write_failure(error);
  }
  return std::max(plan.status(), tally_.status());
}

// The archive and the index get the same treatment. A known size means the second pass of append,
// which must never go back in a file.
OutputTarget AddRun::adapt(OutputTarget target) const {
  target.append_only = pass_.known_csize.has_value();
  target.track_crc32 = fasttxt_.has_value();
  return target;
}

OutputTarget AddRun::output_target() const {
  OutputTarget target = adapt(destination_.archive_target());
  print_debug2("62166: calling open archive %s arcname %s with offset %s\n", destination_.pattern.c_str(),
               target.name.c_str(), format_thousands(target.offset).c_str());
  // Without a name the output of the measuring pass belongs to no file, yet the version is still
  // built, so that its size comes out.
  if (counts_only()) target.name.clear();
  // What a failed add wrote is of no use to anyone, and on a full disk it would keep the next add from starting.
  target.cut_back_on_failure = true;
  return target;
}

void AddRun::trace_pass() const {
  const std::string csize = format_thousands(pass_.known_csize.value_or(0));
  // The fragment count is shown only in the second pass; otherwise it is 0, like the size.
  const std::string htsize = format_thousands(pass_.known_csize ? std::ssize(archiver_.index.ht) : 0);
  if (g_append) print_debug2("39421: append cdatasize %s htsize %s\n", csize.c_str(), htsize.c_str());
  print_debug2("62822: g_optional |%s|\n", g_optional.c_str());
  print_debug2("%s\n", counts_only() ? "62827: Fake write" : "62829: Real write");
  print_debug2("39481: g_cdatasize  %s\n", csize.c_str());
  print_debug2("39482: g_htsize     %s\n", htsize.c_str());
}

// Without a known size the version is begun with the marker kUncommittedSize. The size found is
// kept for csize(), from which append takes it for its second pass.
void AddRun::write_journal(const VersionJob& job, OutputArchive& out, OutputArchive* index) {
  trace_pass();
  VersionWriter version(job, out, pass_.known_csize.value_or(kUncommittedSize));
  version.write();
  csize_ = version.csize();
  if (!counts_only()) {
    print_message("63963: %s +added, %s -removed.\n", format_thousands(tally_.files_added).c_str(),
                  format_thousands(tally_.files_removed).c_str());
  }
  // With an index or in chunks even an empty version keeps its part, but none needs data that no file owns.
  const bool keeps_part = (index != nullptr || g_chunk != 0) && version.csize() == 0;
  // An empty version with an index is committed if its size is 0, but undone if it has, say, 500
  // bytes of data, since no file refers to them. Without index or chunks it is undone in both
  // cases. The measuring pass always commits, having no file to restore.
  if (version.is_empty() && !keeps_part && !counts_only()) {
    undo_empty_version(out);
  } else {
    version.commit(index);
  }
  // The checksums are taken after the commit or the undoing, when the content is settled. finish()
  // hands them to the companion file.
  archive_crc32_ = out.crc32();
  if (index != nullptr) index_crc32_ = index->crc32();

  if (g_chunk != 0 && !counts_only()) print_chunks(destination_, out, csize_);
  // If the output has not moved past the old end, there are no figures to show.
  if (out.tell() > destination_.offset) print_statistics(job, destination_, out, counts_only());
  print_resized_files(job);
}

// Drops what the version wrote and gives an archive that existed before its old date back, so that
// an add without changes does not look like one.
void AddRun::undo_empty_version(OutputArchive& out) {
  const std::string& name = destination_.arcname;
  const int64_t header_pos = destination_.header_pos();
  print_debug3("63315: arcname %s\n", name.c_str());
  out.discard_version();
  note_added_version(AddedVersion::kNone);
  // With no file left there is no date to restore either.
  if (!fileexists(name)) return print_verbose("63998: deleted %s : no data to be archived\n", name.c_str());
  print_verbose("62650: truncating archive from %s to %s\n", format_thousands(header_pos + kCBlockSize).c_str(),
                format_thousands(header_pos).c_str());

  const FileInfo& before = destination_.before;
  // The old file ended exactly where this version began, so it is back to its old content.
  // Resetting `fasttxt_` also keeps finish() from updating the companion file for a version that
  // is gone.
  if (before.size == header_pos) {
    if (fasttxt_) print_message("62656: Turning off fasttxt due to truncation [archive not changed]\n");
    fasttxt_.reset();
  }
  // Unless no block of the version reached the file, which is then as it was.
  const std::optional<FileInfo> now = get_file_info(name);
  // A date of 0 means that there was no archive before, hence none to restore.
  if (before.date > 0 && now && now->date != before.date) {
    print_verbose("62144: touching back to %s\n", format_date(before.date, g_utc).c_str());
    if (!set_file_date(name, before.date, before.attr)) print_message("62146: WARNING trouble in touching\n");
  }
}

int AddRun::finish(int status) {
  const std::string& arcname = destination_.arcname;
  const bool has_output = fileexists(arcname);
  // Only now, so that append gets beyond its first pass and stores all the other files.
  if (tally_.has_wrong_fragments) status = kStatusError;
  // Only a version without even a warning is copied. A failed copy then raises the status for the
  // steps that follow.
  if (!g_copy.empty() && status == kStatusOk && has_output) status = copy_output(arcname);
  // The second pass of -collision is an add of its own, which needs the lock.
  if (g_collision) destination_.lock = File();
  // An undone version may leave no file of its own, while a positive offset still tells of older
  // data to check.
  if (has_output || destination_.offset > 0) status = std::max(status, check_added_version(archiver_));
  explain_missing_sfx(archiver_.archive);
  if (tally_.resized_files > 0) {
    print_size_alarm(tally_);
    status = kStatusError;
  }

  // The switch without a name derives one from the archive; a name that was given takes
  // precedence.
  const bool derives_checktxt = g_checktxt && archiver_.checktxt.empty();
  record_output_hash(destination_, derives_checktxt ? companion_name(arcname, "_md5.txt") : archiver_.checktxt);
  if (fasttxt_) status = std::max(status, fasttxt_->update(archive_crc32_, index_crc32_));
  print_closing_summary(tally_);
  return status;
}

}  // namespace add
