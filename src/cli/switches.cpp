/*
 * Ties the name of each plain switch to the bool that it controls and to a line of description.
 * switch_on goes over the words of the command line and sets the flags, after which the parser
 * uses the same table only to recognise names. The two listing functions read the flags
 * themselves, so they also show what other code has set. enter_legacy_mode overrides a fixed group
 * of these flags and must run after switch_on, which could turn them on again.
 */
#include "cli/switches.h"

#include "cli/archiver.h"
#include "foundation/console.h"
#include "foundation/numbers.h"
#include "foundation/text.h"
#include "options/options.h"

// An entry refers to its variable and holds no copy, which is why switch_on can be const and still
// set flags. Most of the variables are globals, but -test sets a member of the archiver, so the
// archiver must outlive the registry. The two names with spaces share unread_flag_, a member of
// the registry: the command line is compared word by word, so -debug and -zero given separately
// set their own flags, and these entries serve to describe the combination. A new switch needs an
// entry here, or the parser reports it as unknown.
SwitchRegistry::SwitchRegistry(Archiver& archiver)
    : switches_{
          {"-715", {g_715, "Runs in legacy mode"}},
          {"-append", {g_append, "Append-only (antiransomware, slow)"}},
          {"-attr", {g_attr, "Show attribute (listing)"}},
          {"-backupxxh3", {g_backupxxh3, "Use XXH3 in backup instead of MD5"}},
          {"-big", {g_big, "Big"}},
          {"-checksum", {g_checksum, "Do checksums"}},
          {"-checktxt", {g_checktxt, "Checktxt (MD5)"}},
          {"-collision", {g_collision, "Collision check"}},
          {"-comment", {g_comment, "Comment version"}},
          {"-date", {g_date, "Show/save creation date (if possible)"}},
          {"-debug", {g_debug, "Show debug line number"}},
          {"-debug -zero", {unread_flag_, "Add files but zero-filled (debugging)"}},
          {"-debug -zero -kill", {unread_flag_, "Add 0-byte long file (debugging)"}},
          {"-debug2", {g_debug2, "Show debug infos"}},
          {"-debug3", {g_debug3, "Show A LOT of debug"}},
          {"-debug4", {g_debug4, "Write debug data on z:\\"}},
          {"-debug5", {g_debug5, "Show RAM usage"}},
          {"-desc", {g_desc, "Orderby desc"}},
          {"-distinct", {g_distinct, "VESKO tresmux"}},
          {"-fast", {g_fast, "Store filelists inside"}},
          {"-fasttxt", {g_fasttxt, "Create test .txt with CRC-32 and QUICK"}},
          {"-filelist", {g_filelist, "Create a filelist .txt"}},
          {"-fix255", {g_fix255, "Fix 255"}},
          {"-fixeml", {g_fixeml, "Fix eml filenames"}},
          {"-flat", {g_flat, "Flat filenames"}},
          {"-force", {g_force, "Force"}},
          {"-forcewindows", {g_forcewindows, "Store ADS stuff                (default: NO)"}},
          {"-forcezfs", {g_forcezfs, "Enforce using .zfs"}},
          {"-frugal", {g_frugal, "Frugal backup"}},
          {"-hashdeep", {g_hashdeep, "Hashdeep"}},
          {"-home", {g_home, "Home"}},
          {"-hw", {g_hw, "Use HW SHA1"}},
          {"-ignore", {g_ignore, "Ignore (do not show) file errors"}},
          {"-kill", {g_kill, "Kill"}},
          {"-mm", {g_mm, "Memory mapped"}},
          {"-noattributes", {g_noattributes, "Do not store attribute"}},
          {"-nocolor", {g_nocolor, "Monochrome output"}},
          {"-noconsole", {g_noconsole, "Do not manipulate console"}},
          {"-nodedup", {g_nodedup, "Turn off deduplicator"}},
          {"-noeta", {g_noeta, "Do not show ETA"}},
          {"-nomac", {g_nomac, "Exclude Mac hidden files"}},
          {"-nopath", {g_nopath, "Do not store path"}},
          {"-noqnap", {g_noqnap, "Exclude QNAP snap & trash"}},
          {"-norecursion", {g_norecursion, "Do not recurse into folders (default: YES)"}},
          {"-nosort", {g_nosort, "Do not sort file"}},
          {"-paranoid", {g_paranoid, "Paranoid"}},
          {"-pause", {g_pause, "Pause after run (for runhigh)"}},
          {"-quiet", {g_quiet, "Do not show filesystem errors"}},
          {"-ramdisk", {g_ramdisk, "ramdisk"}},
          {"-rename", {g_rename, "Rename"}},
          {"-sfxall", {g_sfxall, "Sfx all"}},
          {"-sfxforce", {g_sfxforce, "Sfx force"}},
          {"-silent", {g_silent, "Silent"}},
          {"-space", {g_space, "Do not check space/writeability"}},
          {"-ssd", {g_ssd, "SSD"}},
          {"-stat", {g_stat, "Statistics"}},
          {"-stdin", {g_stdin, "stdin"}},
          {"-stdout", {g_stdout, "stdout"}},
          {"-store", {g_store, "Store mode: no deduplication, no compression"}},
          {"-tar", {g_tar, "TAR mode (store posix)"}},
          {"-terse", {g_terse, "Create output without header and footer"}},
          {"-test", {archiver.test_only, "Only do test"}},
          {"-thunderbird", {g_thunderbird, "Thunderbird's e-mail"}},
          {"-touch", {g_touch, "Force 'touch' on date (legacy to kelvarium)"}},
          {"-utc", {g_utc, "Use UTC time"}},
          {"-utf", {g_utf, "UTF-8"}},
          {"-verbose", {g_verbose, "Verbose output"}},
          {"-verify", {g_verify, "Verify"}},
          {"-vesko", {g_vesko, "New output"}},
          {"-vss", {g_vss, "Enable Volume Shadow Copies"}},
          {"-xls", {g_xls, "Do NOT force adding of XLS/PPT (default: NO)"}},
          {"-zero", {g_zero, "Flag zero"}},
          {"-zfs", {g_zfs, "Skip .zfs folders"}},
          {"/od", {g_od, "Order by date"}},
          {"/on", {g_on, "Order by name"}},
          {"/os", {g_os, "Order by size"}},
      } {}

void SwitchRegistry::switch_on(std::span<const std::string> words) const {
  // The position of a word does not matter, so a switch at the end of the line already holds when
  // the parser reads the first option. Words that are not in the table are passed over without a
  // message, as the parser judges them later. Flags are only turned on here, never off.
  for (const std::string& word : words) {
    if (const auto found = switches_.find(word); found != switches_.end()) found->second.flag = true;
  }
  // Each level includes those below it, and the order from the top down carries one through to the
  // next: -debug3 alone sets debug2, then debug, then verbose. In the reverse order it would reach
  // debug2 only. -debug4 and -debug5 stand outside this chain.
  g_debug2 |= g_debug3;
  g_debug |= g_debug2;
  g_verbose |= g_debug;
}

std::string SwitchRegistry::active_names() const {
  std::string names;
  for (const auto& [name, entry] : switches_) {
    // Every name is followed by a space, the last one too, and the result is empty when nothing is
    // set. Flags set indirectly count: -debug3 also lists -debug2, -debug and -verbose, and the
    // command append lists -append.
    if (entry.flag) names.append(name).append(" ");
  }
  return names;
}

void SwitchRegistry::print_all() const {
  print_to_screen(format_text("48149: array tamlo flag size %s\n", format_thousands(std::ssize(switches_)).c_str()));
  // Prints each switch whether set or not, with the flag as 0 or 1. The name is copied into a
  // std::string because %s needs a terminated string.
  for (const auto& [name, entry] : switches_)
    print_to_screen(format_text("48150: %-20s   %d  <<%s>>\n", std::string(name).c_str(), entry.flag, entry.help));
}

// Whatever the command line said about the flags in these two lists is overridden: "-715 -checksum
// -utf" ends with both of the latter off, and .zfs folders are taken even without -forcezfs. Flags
// outside the lists, such as g_verbose, g_force and g_kill, keep their values. A new switch that
// changes what is stored in the archive has to be considered for one of the lists.
void enter_legacy_mode() {
  for (bool* flag : {&g_utc, &g_forcezfs, &g_xls, &g_forcewindows, &g_nochecksum}) *flag = true;
  for (bool* flag :
       {&g_date,  &g_zero,     &g_crc32,     &g_entropy, &g_checksum, &g_filelist, &g_fast,        &g_hashdeep,
        &g_xxh3,  &g_xxhash,   &g_xxhashb,   &g_blake3b, &g_sha256b,  &g_md5b,     &g_sha1b,       &g_xxh3b,
        &g_sha3b, &g_fixeml,   &g_fix255,    &g_touch,   &g_rename,   &g_ramdisk,  &g_norecursion, &g_utf,
        &g_flat,  &g_paranoid, &g_collision, &g_nodedup, &g_stdout,   &g_stdin,    &g_terse})
    *flag = false;
  g_tamlootype = 0;
  // Goes together with the hash flags cleared above, as legacy mode stores no hash per file.
  archive_hash_width = 0;
  print_message("46870: **** Activated legacy mode ****\n");
  print_message(
      "46871: T forcezfs,donotforcexls,forcewindows; F "
      "crc32,checksum,filelist,xxhash,xxh3,fixeml,fix255,fixreserved,longpath,utf,flat\n");
}
