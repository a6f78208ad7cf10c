// The lists of switches that belong to no single command.

#include "cli/help/topic.h"

namespace help {
namespace {

// Each entry names the Topic fields it fills, in the order in which the struct declares them, as
// C++ requires. Examples, alias and the two flags are left out and keep their defaults. A raw
// string ends at the first closing parenthesis that is directly followed by a double quote, so a
// text must not contain that pair; backslashes and line breaks stand as typed. Names such as
// {blank}, {now}, {size filters} and {hashes} match entries of kSnippets and are filled in by
// expand_snippets. The braces in the voodoo text, {xs} and {ciawmst}, match none and print as
// written, so no snippet may take such a name.
constexpr Topic kTopics[] = {
    {
        .word = "main",
        .description = "Most used switches",
        .text = R"(
  -all [N]:     All versions (default 4 digits)
  -key X:       Archive password X
  -mN -method N:0=no compression, 1..5=faster..better{blank}
  -force:       Always overwrite
  -test:        Verify (extract/add)
  -kill:        Allow destructive operations ('wet runs')
  -to out...:   Prefix files to out
  -until N:     Roll back to N'th version
)",
    },
    {
        .word = "normal",
        .description = "Usual switches",
        .text = R"(
  -until {now}   Set date, roll back (UT, default time: 235959)
                  A date names at least its day. Each version is dated
                  later than the one before: when the clock is behind the
                  last version, add dates the new one a second after it
  -not files...   Exclude. * and ? match any string or char
       =[+-#^?]   List: exclude by comparison result
  -only files...  Include only matches (default: *) example *wombi*.mp4
  -always files   Always (force) adding some file
  -noattributes   Ignore/don't save file attributes or permissions
  -index F        Extract: create index F for archive
                  Add: create suffix for archive indexed by F, update F
  -sN -summary N  If >0 show only summary (sha1())
)",
    },
    {
        .word = "tamlo",
        .description = "Advanced switches",
        .text = R"(
+ : -big          ASCII art on final result
+ : -utc          Dates are UTC, as they are stored (they always are)
+ : -715          Run in legacy mode (no per-file hash)
+ : -checksum     Store SHA1+CRC32 for every file
+ : -verify       Force re-read of file during t (test command) or c
+ : -noeta        Do not show ETA (for logs and scripts)
+ : -vesko        Output for VESKO (briefly)
+ : -verbose      Show more details
+ : -silent       Show nothing (-output is still written)
+ : -summary      Be brief
+ : -zfs          Skip .zfs folders
+ : -forcezfs     Take .zfs folders (wins over -zfs)
+ : -noqnap       Skip path including @Recently-Snapshot and @Recycle
+ : -nomac        Skip ._something and .DS_Store and Thumbs.db
+ : -forcewindows Take $DATA$ and System Volume Information
+ : -xls          Do NOT force adding of XLS/PPT
+ : -nopath       Do not store path
+ : -nosort       Do not sort the files
+ : -find       X Search for X in full filename (ex. list)
+ : -replace    Y Replace X with Y in full filename (ex. list)
+ : -n          X Only print last X lines in dir (like tail)/first X (list)
+ : -limit      X (like -n)
{size filters}
+ : -filelength X Utf command: find file with length>X, extract maxfilelen
+ : -dirlength  X Utf command: find dirs with length>X, extract maxdirlen
+ : -comment foo  Add/find the version marked with the comment foo
{hashes}
+ : -exec_ok f.sh After OK launch f.sh
+ : -exec_error z After NOT OK launch z
+ : -exec_warn cz At Warn launch cz
+ : -exec pip.bat Launch pip.bat %1 with command n
+ : -output s.txt Output on s.txt too (alias: -out)
+ : -kill         Show 'script-ready' log of dup files
+ : -kill         In extraction write 0-bytes file instead of data
+ : -utf          In extraction change every name to plain ASCII
+ : -utf8         Like -utf
+ : -fix255       In extraction shorten too long names
+ : -fixeml       Heuristically compress .eml filenames (Fwd Fwd Fwd =>Fwd)
+ : -flat         Extract everything into one folder, with numbered names
+ : -debug        Show message numbers and traces
+ : -timestamp X  Set version datetime@X 14 digit (2021-12-30_01:03:04)
{date filters}
+ : -filelist     Store the add() list in VFILE-l-filelist.txt
+ : -nodedup      Turn off deduplicator
{order}
+ : -store        Store mode: no deduplication, no compression
+ : -norecursion  Do not recurse into folders (default: YES)
+ : -nocolor      Monochrome output
)",
    },
    {
        .word = "voodoo",
        .description = "Nerd's switches",
        .text = R"(
  -repack F [X]   Extract to new archive F with key X (default: none)
  -tN -threads N  Use N threads (default: 0 = all cores)
  -fragment N     Use 2^N KiB average fragment size (default: 6)
  -mNB -method NB Use 2^B MiB blocks (0..11, default: 04, 14, 26..56)
  -method {xs}B[,N2]...[{ciawmst}[N1[,N2]...]]...  Advanced:
  x=journaling (default). s=streaming (no dedupe)
    N2: 0=no pre/post. 1,2=packed,byte LZ77. 3=BWT. 4..7=0..3 with E8E9
    N3=LZ77 min match. N4=longer match to try first (0=none). 2^N5=search
    depth. 2^N6=hash table size (N6=B+21: suffix array). N7=lookahead
    Context modeling defaults shown below:
  c0,0,0: context model. N1: 0=ICM, 1..256=CM max count. 1000..1256 halves
    memory. N2: 1..255=offset mod N2, 1000..1255=offset from N2-1000 byte
    N3...: order 0... context masks (0..255). 256..511=mask+byte LZ77
    parse state, >1000: gap of N3-1000 zeros
  i: ISSE chain. N1=context order. N2...=order increment
  a24,0,0: MATCH: N1=hash multiplier. N2=halve buffer. N3=halve hash tab
  w1,65,26,223,20,0: Order 0..N1-1 word ISSE chain. A word is bytes
    N2..N2+N3-1 ANDed with N4, hash mulitpiler N5, memory halved by N6
  m8,24: MIX all previous models, N1 context bits, learning rate N2
  s8,32,255: SSE last model. N1 context bits, count range N2..N3
  t8,24: MIX2 last 2 models, N1 context bits, learning rate N2
)",
    },
};

}  // namespace

// The span holds a pointer and a count and copies no topic. That is sound because kTopics has
// static storage: the span and the string views inside it stay valid for the whole run. The count
// comes from the array itself, so a topic added to the table is handed out without a change here.
// The table is local to this file, which lets selftest_topics.cpp use the same name for its own;
// callers reach it through this function.
std::span<const Topic> section_topics() { return kTopics; }

}  // namespace help
