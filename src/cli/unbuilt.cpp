// Stands in for each command until its folder defines it: the linker prefers any other definition to a weak one.

#include "cli/archiver.h"
#include "cli/messages.h"

// Gives the linker a weak fallback body for each of these commands, which passes control to
// reject_command_line. A strong definition of the same member in another object file takes its
// place at link time without an edit here. The bodies have no return statement although they are
// declared to return int, so they rely on that call not coming back; running off the end would be
// undefined behaviour. Two definitions in one translation unit are still an error, weak or not.
[[gnu::weak]] int Archiver::zfslist() { reject_command_line(); }
[[gnu::weak]] int Archiver::zfspurge() { reject_command_line(); }
[[gnu::weak]] int Archiver::zfssize() { reject_command_line(); }
[[gnu::weak]] int Archiver::zfsadd() { reject_command_line(); }
[[gnu::weak]] int Archiver::zfsbackup() { reject_command_line(); }
[[gnu::weak]] int Archiver::zfsreceive() { reject_command_line(); }
[[gnu::weak]] int Archiver::zfsrestore() { reject_command_line(); }
[[gnu::weak]] int Archiver::zfsproxbackup() { reject_command_line(); }
[[gnu::weak]] int Archiver::zfsproxrestore() { reject_command_line(); }
[[gnu::weak]] int Archiver::sum() { reject_command_line(); }
[[gnu::weak]] int Archiver::dedup() { reject_command_line(); }
[[gnu::weak]] int Archiver::hash() { reject_command_line(); }
[[gnu::weak]] int Archiver::versum() { reject_command_line(); }
[[gnu::weak]] int Archiver::dir() { reject_command_line(); }
[[gnu::weak]] int Archiver::find() { reject_command_line(); }
[[gnu::weak]] int Archiver::decimation() { reject_command_line(); }
// Both parameters stay unnamed because the fallback ignores them, but their types are part of the
// symbol. Only a definition with the same two bool parameters replaces this one; an overload with
// other types would be a separate function and leave this body linked.
[[gnu::weak]] int Archiver::compare_dirs(bool, bool) { reject_command_line(); }
[[gnu::weak]] int Archiver::robocopy() { reject_command_line(); }
[[gnu::weak]] int Archiver::cp() { reject_command_line(); }
[[gnu::weak]] int Archiver::utf() { reject_command_line(); }
[[gnu::weak]] int Archiver::delete_empty_dirs() { reject_command_line(); }
[[gnu::weak]] int Archiver::fill() { reject_command_line(); }
[[gnu::weak]] int Archiver::kill() { reject_command_line(); }
[[gnu::weak]] int Archiver::redu() { reject_command_line(); }
[[gnu::weak]] int Archiver::one_on_one() { reject_command_line(); }
[[gnu::weak]] int Archiver::rsync() { reject_command_line(); }
[[gnu::weak]] int Archiver::last() { reject_command_line(); }
[[gnu::weak]] int Archiver::last2() { reject_command_line(); }
[[gnu::weak]] int Archiver::isopen() { reject_command_line(); }
[[gnu::weak]] int Archiver::pause() { reject_command_line(); }
[[gnu::weak]] int Archiver::autotest() { reject_command_line(); }
[[gnu::weak]] int Archiver::benchmark() { reject_command_line(); }
[[gnu::weak]] int Archiver::update() { reject_command_line(); }
