/*
 * Carries a file's CRC-32 across an add by joining the recorded CRC to the CRC of the appended
 * bytes. The constructor runs before anything is written: it loads the record of the archive and,
 * where there is one, of the index, and compares size and QUICK hash with the file on disk. What
 * it finds stays in the two descriptions until update, which has to run after the files have been
 * written because it takes their sizes from disk. If the add kept exactly the recorded bytes,
 * update combines the two CRCs; otherwise it hashes the whole file. Both stages write the record
 * anew through write_fasttxt, the first only when it rebuilds.
 */
#include "add/fasttxt.h"

#include <algorithm>

#include "add/stopped.h"
#include "archive/companion_text.h"
#include "foundation/console.h"
#include "foundation/numbers.h"
#include "foundation/progress.h"
#include "foundation/scoped_override.h"
#include "foundation/text.h"
#include "hash/crc32.h"
#include "hash/file_hash.h"

namespace add {
namespace {

// Appended by companion_name when no name was given for the archive's record; the index's record
// gets its name this way in every case.
constexpr std::string_view kSuffix = "_crc32.txt";

// The archive and the index get the same treatment under different messages.
struct Messages {
  // Printed just before the constructor throws Stopped, when the record cannot be parsed, or is
  // missing or stale without -space.
  const char* check_failed;
  const char* from_disk;
  const char* match;
  const char* mismatch;
  const char* no_quick;
  const char* updating;
  const char* write_failed;
  const char* crc_trace;
  const char* quick_trace;
};
constexpr Messages kArchiveMessages{"61207: resultzpaq not zero",
                                    "62659: CRC-32 FROM FS ",
                                    "62943: CRC-32 MATCH, THIS IS GOOD!",
                                    "62946: CRC-32 DOES NOT MATCH *** THIS IS BAD ***",
                                    "62683: quick hash empty!",
                                    "62682: Updating fasttxt      ",
                                    " :62957: something wrong!",
                                    "64022: filehash on",
                                    "64069: filehash on"};
constexpr Messages kIndexMessages{"61215: resultindex not zero",
                                  "63261: INDEX CRC-32 FROM FS ",
                                  "63265: INDEX CRC-32 MATCH, THIS IS GOOD!",
                                  "63268: INDEX CRC-32 DOES NOT MATCH *** THIS IS BAD ***",
                                  "63499: quick hash empty!",
                                  "63490: Updating INDEX fasttxt",
                                  " :63500: something wrong!",
                                  "64056: filehash on",
                                  "64096: filehash on"};

// Empty when the file cannot be read.
std::string digest_of(const std::string& file, HashType type, const char* trace) {
  print_debug3("%s %s\n", trace, file.c_str());
  HashProgress progress(now_ms(), type == kHashQuick ? 0 : prendidimensionefile(file));
  return filehash(tamlo_do_hash::from_id(type), file, &progress).digest;
}

// An empty field counts as 0, which is the CRC-32 of no bytes, so a new file can go through
// crc32_combine like a grown one.
uint32_t crc32_of(const FasttxtRecord& record) { return record.crc32.empty() ? 0 : parse_hex32(record.crc32); }

// Returns the status so that a caller can print and leave in one expression, as in return
// fail(...) or throw Stopped{fail(...)}.
int fail(const char* message) {
  print_message("%s\n", message);
  return kStatusError;
}

// Prints what differs. Without -space the first difference is the last word.
bool matches_record(const std::string& file, const FasttxtRecord& record) {
  const int64_t size = prendidimensionefile(file);
  if (record.size != size) {
    print_message("60873: size into fasttxt does not match %s vs %s\n", format_thousands(record.size).c_str(),
                  format_thousands(size).c_str());
    // Under -space the check goes on to the QUICK hash so that both differences are printed, but
    // the result is still false.
    if (!g_space) {
      print_message("60875: quitting now. You can override with -space\n");
      return false;
    }
  }
  // A missing file gives an empty hash, which no parsed record can equal: read_fasttxt accepts
  // only "0" or 16 digits there. A record whose file has gone is therefore a mismatch.
  const std::string quick = fileexists(file) ? digest_of(file, kHashQuick, "60919: filehash on") : "";
  // Equal hashes are not enough: after a size difference under -space this still returns false, so
  // the record gets rebuilt.
  if (equals_nocase(record.quick, quick)) return record.size == size;
  print_message("60879: quick fasttxt does not match %s vs %s\n", to_upper(record.quick).c_str(), quick.c_str());
  if (!g_space) print_message("60887: quitting now. You can override with -space\n");
  return false;
}

// Runs the archiver's own trim on this one file by lending it other settings; the overrides are
// undone when the function returns, also on an exception. find_destination has already read an
// index into the archiver, so that is reset before the trim starts.
int trim_in_place(Archiver& archiver, const std::string& file) {
  const ScopedOverride kill(g_kill, true);
  const ScopedOverride freeze(g_freeze, "");
  const ScopedOverride archive(archiver.archive, file);
  const ScopedOverride files(archiver.files, {file});
  const ScopedOverride to_list(archiver.to_list, {});
  archiver.reset_index();
  return archiver.trim();
}

// A success is still a warning: nothing has been added.
int rebuild_fasttxt(Archiver& archiver, const std::string& file, const std::string& fasttxt, bool trims) {
  print_message("60892: Rebuilding broken fasttxt (TRIM for incomplete transaction) <<%s>>\n", file.c_str());
  if (trims && fileexists(file)) {
    // Only an error ends the rebuild here; a trim that returns a lower status, such as a warning,
    // lets it continue.
    if (trim_in_place(archiver, file) >= kStatusError) return kStatusError;
    print_message("60897: TRIM done, recomputing hash and CRC-32\n");
  }
  // Hashes and size are taken after the trim, because it can shorten the file and the record must
  // describe what is left. A file that does not exist yields an empty QUICK hash and ends with an
  // error on the next check, before any record is written.
  FasttxtRecord record{.quick = digest_of(file, kHashQuick, "60990: filehash QUICK on"),
                       .size = prendidimensionefile(file)};
  if (record.quick.empty()) return fail("60899: quick hash empty!");
  record.crc32 = digest_of(file, kHashCrc32, "61000: filehash CRC-32 on");
  if (record.crc32.empty()) return fail("60907: CRC-32 empty!");

  print_message("62682: Rebuilding fasttxt (%s) %s", record.crc32.c_str(), fasttxt.c_str());
  if (!write_fasttxt(fasttxt, file, record)) return fail(kArchiveMessages.write_failed);
  print_message(" :OK\n");
  print_message("62530: REBUILDED CRC32     %s QUICK %s SIZE %s\n", record.crc32.c_str(), record.quick.c_str(),
                format_thousands(record.size).c_str());
  return kStatusWarning;
}

// Reads the whole file back and compares its digest with the expected one as text, so both have to
// be written in the same form and case.
int verify_crc(const std::string& file, const std::string& expected, const Messages& messages) {
  const std::string found = digest_of(file, kHashCrc32, messages.crc_trace);
  print_message("%s %s %s\n", messages.from_disk, found.c_str(), file.c_str());
  if (found == expected) {
    print_message("%s\n", messages.match);
    return kStatusOk;
  }
  print_message("\n");
  print_message("%s\n\n", messages.mismatch);
  return kStatusError;
}

}  // namespace

// The header position and kept sizes are copied here, so later changes to the destination do not
// reach update. A kept size of 0 means that the file is new and all its bytes will come from this
// add.
Fasttxt::Fasttxt(Archiver& archiver, Destination& destination)
    : header_pos_(destination.header_pos()),
      archive_{.file = destination.arcname,
               .fasttxt = archiver.fasttxt.empty() ? companion_name(destination.arcname, kSuffix) : archiver.fasttxt,
               .kept_size = destination.resume_at.value_or(0)} {
  // A name that was given describes the latest part, which is no concern of the next.
  if (archiver.fasttxt.empty() || destination.offset == 0) makecrc32txt(archiver, destination, archive_);
  if (destination.index_name.empty()) return;
  // A record name given by the user applies to the archive alone; the index does not use it.
  index_ = {.file = destination.index_name,
            .fasttxt = companion_name(destination.index_name, kSuffix),
            .is_index = true,
            .kept_size = destination.index_resume_at.value_or(0)};
  makecrc32txt(archiver, destination, *index_);
  print_debug3("61218: indexprezpaqcrc32 %s\n", index_->before.crc32.c_str());
  print_debug3("61219: indexprezpaqsize  %s\n", format_thousands(index_->before.size).c_str());
}

// Returns normally in two cases: the record matches its file, or neither of them exists, which
// leaves the record empty with size 0. Every other path throws Stopped.
void Fasttxt::makecrc32txt(Archiver& archiver, Destination& destination, Described& described) {
  const char* check_failed = (described.is_index ? kIndexMessages : kArchiveMessages).check_failed;
  print_verbose("60362: Doing makecrc32txt on %s\n", described.fasttxt.c_str());
  if (fileexists(described.fasttxt)) {
    print_verbose("60855: Founded fasttxt %s\n", described.fasttxt.c_str());
    const std::optional<FasttxtRecord> record = read_fasttxt(described.fasttxt);
    if (!record) {
      print_message("60865: Failed getting data from fasttxt!\n");
      // A record that cannot be parsed stops the add even under -space; only a missing or
      // mismatched one goes on to the rebuild.
      throw Stopped{fail(check_failed)};
    }
    print_verbose("60868: CRC32  %s QUICK %s SIZE %s\n", record->crc32.c_str(), record->quick.c_str(),
                  format_thousands(record->size).c_str());
    described.before = *record;
    if (matches_record(described.file, *record)) return;
  } else {
    if (!fileexists(described.file)) return;
    print_message("60938: The CRC-32 list does not exist: %s\n", described.fasttxt.c_str());
    print_message("60942: You can rebuild with -space\n");
  }
  if (!g_space) throw Stopped{fail(check_failed)};
  // Assigning an empty File lets go of the archive before the trim works on it. The index is
  // rebuilt without a trim, so the lock stays for it.
  if (!described.is_index) destination.lock = File();
  throw Stopped{rebuild_fasttxt(archiver, described.file, described.fasttxt, !described.is_index)};
}

// The index record is updated even when the archive's failed, and the higher, meaning worse, of
// the two statuses is returned. If no archive exists there is nothing to describe and neither
// record is touched.
int Fasttxt::update(uint32_t archive_gain, uint32_t index_gain) const {
  if (!fileexists(archive_.file)) return kStatusOk;
  trace_archive();
  const int status = update_record(archive_, archive_gain);
  if (!index_) return status;
  trace_index(index_gain);
  return std::max(status, update_record(*index_, index_gain));
}

// Prints only, and changes no state. The old size and CRC come from the loaded record, so an empty
// record is reported as a first run.
void Fasttxt::trace_archive() const {
  const int64_t old_size = archive_.before.size;
  const int64_t size = prendidimensionefile(archive_.file);
  // True when a key is set and the c block comes directly after the salt at the start of the file.
  const bool follows_salt = g_key && header_pos_ == sizeof(engine::Salt);
  if (!g_key && header_pos_ == 0) print_debug3("62964: setting isfirstrun [1]\n");
  if (follows_salt) print_debug3("62973: setting isfirstrun (pwd) [2]\n");
  print_debug3("%s\n", old_size == 0 ? "62972: This is the first run" : "62974: This is NOT the first run");
  print_debug3("62598: archive_end %s\n", format_thousands(size).c_str());
  print_debug2("62820: Finalfile %s\n", format_thousands(old_size > 0 ? old_size : size).c_str());

  const std::string offset = format_thousands(old_size);
  const uint32_t crc32 = crc32_of(archive_.before);
  const char* layout = !g_key             ? (old_size == 0 ? "62881: [1] NOPWD, first run  initial offset"
                                                           : "62940: [2] NOPWD, other run initial offset")
                       : header_pos_ == 0 ? "62890: combine 2 (multipart, not 0) initial offset"
                                          : "62898: combine 3 (multipart1 | nomultipart) initialoffset";
  print_debug2("62847: Ioffset %s\n", offset.c_str());
  print_debug2("%s %s from %08X\n", layout, offset.c_str(), crc32);

  const std::string position = format_thousands(header_pos_);
  if (follows_salt) {
    print_debug2("62920: t2 (g_header_pos<32) %s %08X\n", position.c_str(), crc32);
  } else if (header_pos_ > 0) {
    print_debug2("%s (g_header_pos>32) %s %08X con terzaparte %s\n", g_key ? "62914: t1" : "62938: t5",
                 position.c_str(), crc32, format_thousands(size - header_pos_ - kCBlockSize).c_str());
  }
}

void Fasttxt::trace_index(uint32_t gain) const {
  const int64_t gained = prendidimensionefile(index_->file) - index_->kept_size;
  print_debug2("35322: Doing CRC-32 on index for bytes %s\n", format_thousands(gained).c_str());
  print_debug2("63454: indexprezpaqcrc32 %s\n", index_->before.crc32.c_str());
  print_debug2("63467: indexprezpaqsize  %s\n", format_thousands(index_->before.size).c_str());
  print_debug2("63472: newcrc32index so far %08X\n", gain);
}

int Fasttxt::update_record(const Described& described, uint32_t gain) {
  const Messages& messages = described.is_index ? kIndexMessages : kArchiveMessages;
  const FasttxtRecord& before = described.before;
  FasttxtRecord record{.size = prendidimensionefile(described.file)};
  // The recorded CRC covers exactly the bytes that were kept, so the gain can be joined to it.
  // With a record of 1,000 bytes and a file that is now 1,500 long, the gain is the CRC of the
  // last 500 bytes and 500 is the length passed. For a new file both sizes are 0 and the result is
  // the gain itself. Had the add resumed at 900 instead, the recorded CRC would include 100 bytes
  // that are no longer there, and the file has to be read again.
  if (described.kept_size == before.size) {
    record.crc32 = format_hex32(crc32_combine(crc32_of(before), gain, record.size - before.size));
    record.previous_crc32 = before.crc32;
    record.previous_size = before.size;
  } else {
    // The add has cut off part of what the record describes.
    record.crc32 = digest_of(described.file, kHashCrc32, "61000: filehash CRC-32 on");
    if (record.crc32.empty()) return fail("60907: CRC-32 empty!");
  }
  if (described.is_index) {
    print_message("63240: INDEX CRC-32 EXPECTED %s\n", record.crc32.c_str());
  } else {
    print_verbose("62655: CRC-32 EXPECTED %s\n", record.crc32.c_str());
  }
  // A mismatch does not end the update: the record is still written, and the error is returned at
  // the end.
  const int status = g_verify ? verify_crc(described.file, record.crc32, messages) : kStatusOk;

  // QUICK cannot be combined as the CRC can, so it is computed from the finished file; the next
  // add compares against it.
  record.quick = digest_of(described.file, kHashQuick, messages.quick_trace);
  if (record.quick.empty()) return fail(messages.no_quick);
  print_message("%s %s", messages.updating, described.fasttxt.c_str());
  if (!write_fasttxt(described.fasttxt, described.file, record)) return fail(messages.write_failed);
  print_message(" :OK\n");
  return status;
}

}  // namespace add
