/*
 * Checks the switches of an add and then changes some of them, and some fields of the archiver,
 * for the lifetime of one Settings object. Contradictions are refused first, so the later steps
 * can rely on valid combinations. The folder check for -ifexist stands apart and can be called
 * without a Settings object.
 */
#include "add/settings.h"

#include <utility>

#include "add/stopped.h"
#include "engine/error.h"
#include "foundation/console.h"
#include "foundation/filesystem.h"
#include "foundation/paths.h"

namespace add {
namespace {

constexpr char kBackupCommand = 'Z';
constexpr uint32_t kStdinFragment = 6;
constexpr uint32_t kStdinBuffer = 4096;

void refuse_contradictions(const Archiver& archiver) {
  if (archiver.archive.empty()) {
    print_message("87127: archive empty => quit\n");
    throw Stopped{};
  }
  if (g_collision && (g_checktxt || g_fasttxt || is_backup_run())) {
    print_message("62064: -collision incompatible with checktxt, backuptxt, fasttxt\n");
    throw Stopped{};
  }
  if (g_stdin && archiver.files.size() != 1) {
    print_message("40090: with -stdin you must enter exactly ONE file\n");
    throw Stopped{};
  }
  // These two refusals raise an engine error, whereas the others print their reason and throw
  // Stopped.
  if (g_vss && g_nopath) engine::throw_engine_error("incompatible -vss and -nopath");
  // Under -freeze the given maximum becomes the archive's limit, so there has to be one.
  if (!g_freeze.empty() && given_maxsize() == 0) engine::throw_engine_error("-freeze without -maxsize");
  // A zero buffer is accepted with -stdin because settle_stdin replaces the size anyway.
  if (g_buffer == 0 && !g_stdin) {
    print_message("42815: GURU allocating io buf of size %s\n", "0");
    throw Stopped{};
  }
}

void settle_switches() {
  if (g_hashdeep && g_filelist) {
    print_message("54583: -hashdeep incompatible with -filelist, disabling -filelist and keeping -hashdeep\n");
    g_filelist = false;
  }
  if (g_paranoid && g_force) {
    print_message("42681: -paranoid and -force, disabling -paranoid and keeping -force\n");
    g_paranoid = false;
  }
}

void settle_stdin(uint32_t& fragment) {
  // The or-assignment keeps deduplication off if it was already switched off.
  g_nodedup |= g_stdout;
  g_buffer = kStdinBuffer;
  // The exchange sets the new value and compares the old one, so the message appears just when the
  // fragment really changed, and it prints the new value.
  if (std::exchange(fragment, kStdinFragment) != kStdinFragment)
    print_message("59541: with -stdin fragment set to %u\n", fragment);
}

void mark_folder_arguments(std::vector<std::string>& files) {
  for (size_t i = 0; i < files.size(); ++i) {
    print_debug3("63357: start %03zu %s\n", i, files[i].c_str());
    // Names already in folder form and names that are no existing folder stay as they are; an
    // existing "/home/docs" becomes "/home/docs/".
    if (is_folder_name(files[i]) || !direxists(files[i])) continue;
    files[i] += '/';
    print_debug3("63361: fixed %03zu %s\n", i, files[i].c_str());
  }
}

}  // namespace

bool is_backup_run() { return command_letter == kBackupCommand; }

void require_ifexist_folder() {
  if (g_ifexist.empty() || direxists(g_ifexist)) return;
  print_message("63380: Abort because -ifexist <<%s>>\n", g_ifexist.c_str());
  throw Stopped{};
}

Settings::Settings(Archiver& archiver)
    : fragment_(archiver.fragment, archiver.fragment), files_(archiver.files, archiver.files) {
  // The member overrides are built before this body runs, so they cover each change made below.
  refuse_contradictions(archiver);
  settle_switches();
  if (g_vss && (archiver.test_only || g_verify)) mark_folder_arguments(archiver.files);
  if (g_stdin) settle_stdin(archiver.fragment);
  if (!g_freeze.empty()) archive_size_limit_ = given_maxsize(), g_maxsize = kNoMaxsize;
}

}  // namespace add
