#pragma once

// Every process-wide switch and option. The parser writes them before any thread exists; a command that must change
// one for a nested step does so through a ScopedOverride. A flag is named after its switch: -kill sets g_kill.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

// The command

inline char command_letter = 0;
// A command's sub-mode: "ransomware" (append), "zfsadd", "dirsize" or "versum".
inline std::string g_optional;

// Console output. Each debug level implies the lighter ones, and -debug implies -verbose.

inline bool g_verbose, g_debug, g_debug2, g_debug3, g_debug4, g_debug5;
inline bool g_silent, g_quiet, g_noeta, g_nocolor, g_noconsole;
inline bool g_terse, g_big, g_pause, g_stat, g_attr, g_utc;
inline bool g_vesko, g_distinct;  // terse layouts for the graphical front end
inline std::string g_output;      // the file that receives a copy of all console text

// The end of the run

inline std::string g_exec_ok, g_exec_warn, g_exec_err;
inline std::string g_archive;  // the archive this run wrote: the argument of the -exec_ok hook

// Which files take part

inline bool g_zfs, g_forcezfs, g_forcewindows, g_nomac, g_noqnap, g_norecursion, g_ignore, g_xls;
inline constexpr uint64_t kNoMaxsize = UINT64_MAX;
inline uint64_t g_minsize = 0, g_maxsize = kNoMaxsize;  // bytes, both included
// -maxsize where it is a limit of other things (an archive, a chunk, a cut): 0 when it was not given.
inline uint64_t given_maxsize() { return g_maxsize == kNoMaxsize ? 0 : g_maxsize; }
inline int64_t g_datefrom = 0, g_dateto = 0;  // decimal dates; 0: no bound

// Which versions take part

inline int32_t g_rangefrom = 0, g_rangeto = 0;  // 0: no range
inline int32_t g_rangelast = 0;                 // the last N versions
inline std::string g_until;                     // as typed; empty when not given
inline bool g_comment;

// Order

inline std::string g_orderby;
inline bool g_desc, g_nosort, g_od, g_on, g_os;

// Safety and thoroughness

inline bool g_kill;   // turns a dry run into the real thing
inline bool g_force;  // overrides existence checks
inline bool g_space;  // skips the free-space and writability checks
inline bool g_verify, g_paranoid, g_checksum, g_collision;

// Resources

inline bool g_ssd;  // reads several files at once
inline bool g_mm, g_ramdisk, g_frugal, g_hw;
inline uint32_t g_buffer = 1 << 20;

// Encryption

// The SHA-256 of a password's text; the text itself is never needed again.
using PasswordKey = std::array<uint8_t, 32>;
inline std::optional<PasswordKey> g_key;  // absent: no encryption

// Add

inline bool g_715;  // legacy mode: the plain format without per-file hashes
inline bool g_append, g_home, g_store, g_nodedup, g_stdin, g_touch, g_tar, g_date, g_noattributes, g_zero;
inline bool g_fast, g_filelist, g_hashdeep, g_checktxt, g_fasttxt, g_backupxxh3, g_vss, g_thunderbird;
inline uint64_t g_chunk = 0;  // the size of fixed-size parts; 0: off
inline std::string g_index, g_copy, g_freeze, g_ifexist, g_dataset;

// Extract

inline bool g_stdout, g_nopath, g_flat, g_utf, g_fix255, g_fixeml;

// Folder tools and ZFS

inline bool g_rename;
inline bool g_exec_given;  // even without a value
inline std::string g_deleteinto, g_exec, g_script;

// Self-extracting archives: accepted, but not made on this platform

inline bool g_sfx_given, g_sfxforce, g_sfxall;
inline std::string g_sfx;

// Hashes. At most one switch is set; those ending in "b" store the same digest in binary form.

inline bool g_nochecksum, g_crc32, g_xxhash, g_xxhashb, g_sha1, g_sha1b, g_sha256, g_sha256b, g_xxh3, g_xxh3b;
inline bool g_md5, g_md5b, g_blake3, g_blake3b, g_sha3, g_sha3b, g_whirlpool;
inline bool g_highway64, g_highway128, g_highway256, g_crc32c, g_wyhash, g_nilsimsa, g_entropy, g_quick;

// What the file tools hash with.
inline int chosen_hash_type = 3;
inline std::string chosen_hash_name = "SHA-1";

// What add stores with every file (XXHASH64B unless chosen), and its width in hex digits.
inline int g_tamlootype = 14;
inline int archive_hash_width = 16;
