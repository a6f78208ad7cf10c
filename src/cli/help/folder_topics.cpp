// The help of the tools that work on files and folders.

#include "cli/help/topic.h"

namespace help {
namespace {

constexpr Topic kTopics[] = {
    {
        .word = "sum",
        .description = "Calc hash/checksums, find duplicated files",
        .text = R"(
CMD   sum
CMD   sha1        (retained for historical reasons, legacy mode always uses SHA-1 only)
+ :               Calculate hash/cksum of files/dirs, dupes and cumulative GLOBAL SHA256
                  (GLOBAL SHA256 and MAGIC cover the contents, not the names:
                  if two directories have the same GLOBAL SHA256 OF NAMES AND
                  CONTENTS they are ==)
                  With no switches, by default, use SHA-1 (reliable, but not very fast)
{hashes}
+ : -ssd          make N thread (do not use with spinning HDDs, but SSDs and NVMes)
+ : -mm           use memory mapped file instead of 'regular' fread
+ : -kill         show the files to be deleted to manually deduplicate
+ : -checksum     get a 1-level checksum, for comparing hierarchically user-organized folders.
+ : -summary      show only GLOBAL (fast manual compare of directories)
+ : -rename       rename all files with the hash
+ : -forcezfs     force .zfs path (DEFAULT: skip)
+ : -kill -force  runs a deduplication without ask anything!
{size filters}
+ : -715          work in legacy mode (with .zfs and ADS)
+ : -checktxt kaj check ONE file against the MD5 written in kaj
+ : -hashdeep     Make (into mandatory -out) hashdeep-compatible output
{order}
)",
        .examples = R"(
SHA-1 of every file:                 sum /data
XXH3 multithreaded:                  sum /data -ssd -xxh3
BLAKE3, memory mapped:               sum /data -blake3 -mm
Only the GLOBAL hash:                sum /data -summary -xxh3
One hash for each subfolder:         sum /home/ -checksum -xxh3
Only the big files:                  sum /data -minsize 100MB
In order of size:                    sum /data -orderby size
Duplicated files with sha256:        sum /data -kill -sha256
Delete the duplicates (RISKY!):      sum /data -kill -force -sha256
Rename files to their hash (RISKY!): sum /photos -rename -xxh3
Write a hash list for versum:        sum /data -xxh3 -noeta -out hashes.txt
Check an archive against its MD5:    sum /bak/1.zpaq -checktxt /bak/1_md5.txt
like md5sum                          sum *.txt -md5 -vesko -noeta -stdout \
                                       -nosort
hashdeep-compatible (multithread)    sum /data -hashdeep -md5 -ssd -out h.txt
)",
    },
    {
        .word = "hash",
        .description = "Calc hash",
        .text = R"(
CMD   hash        Calculate hash of files/dirs
                  With no switches, by default, use SHA-1 (reliable, but not very fast)
{hashes}
+ : -ssd          Multithread (do NOT use on spinning drives)
+ : -mm           Use memory mapped file instead of 'regular' fread
+ : -forcezfs     Force .zfs path (DEFAULT: skip)
{size filters}
+ : -715          Work in legacy mode (with .zfs and ADS)
+ : -verbose      Show more details
+ : -stdout       Do not mess the output
+ : -vesko        Do not mess the output
+ : -noeta        Do not show ETA
)",
        .examples = R"(
SHA-1 of every file:                 hash /data
XXH3 multithreaded:                  hash /data -ssd -xxh3
SHA256 to file:                      hash /data -ssd -sha256 -stdout \
                                       -out 1.txt
)",
    },
    {
        .word = "d",
        .description = "Deduplicate files inside a single folder WITHOUT MERCY",
        .text = R"(
CMD   d (deduplicate)
+ :               Deduplicate a single folder WITHOUT ASKING ANYTHING!
+ :               Please note: a FOLDER==ending with /
+ : -ssd          Multithread (do NOT use on spinning drives)
+ : -force        Wet run (default: dry-run)
+ : -verbose      Show the duplicated files
+ : -(somehash)   Use (somehash), one of the available next two lines, for detection
{hash names}
)",
        .examples = R"(
Show the duplicates (dry run):       d /data/ -verbose
Deduplicate d0 (dry run,xxh3,M/T):   d /d0 -ssd
Dedup WITHOUT MERCY (wet run,sha256):d /d0 -force -sha256
)",
    },
    {
        .word = "dir",
        .description = "A better dir (yes, Windows' dir)",
        .text = R"(
CMD   dir (yes, dir as in Windows, even better).
+ :               ls does not show the cumulative size of the files
+ :               This is a small clone of Windows' dir, with its main switches
+ : /s            Recursive (note: Win-switch must be BEFORE 'normal' switch
+ : /os           Order by size
+ : /a            Show all (hidden)
+ : -checksum     Show the hash of every file
+ : -(somehash)   Use (somehash) to find duplicate/show checksums
{hash names}
+ : -n X          like |tail -X
{size filters}
)",
        .examples = R"(
The current folder:                  dir
Only the .txt files:                 dir "/data/*.txt"
Newest files last:                   dir /data /od
The 10 biggest files:                dir /data /s /os -n 10
How big is /data, with subdirs?:     dir /data /s -n 1
With the SHA-256 of every file:      dir /data -checksum -sha256
Find the duplicated files:           dir /data /s -xxh3
Only the big duplicated files:       dir /data /s -xxh3 -minsize 100MB
100 biggest dup. files in /data?:    dir /data /s -crc32 -n 100
)",
    },
    {
        .word = "find",
        .description = "Search file(s) with the wildcards",
        .text = R"(
CMD   find files
+ :               Search file(s) with wildcards. DO NOT FORGET DOUBLE QUOTES ON *NIX!
+ : -verbose      Show date/size (default:NO)
{date filters}
{size filters}
{order}
+ : -find         Like grep -i
)",
        .examples = R"(
Everything in a folder                find /data
Every log file                        find /data "*.log"
With date and size                    find /data "*.log" -verbose
Names containing wombi                find /data -find wombi
Huge files                            find /data -minsize 1GB
Changed since Christmas 2022          find /data -datefrom 2022-12-25
Search every EXE file of 2017         find . "*.exe" -datefrom 2017 \
                                        -dateto 2017
5 newest files                        find /data -orderby date -desc -limit 5
10 biggest cpp:
find . "*.cpp" -orderby size -desc -limit 10 -verbose
)",
    },
    {
        .word = "versum",
        .description = "Hashdeep-like double check of hashes",
        .text = R"(
CMD   versum (hashdeep-like double check)
+ :               Double check a restore made on another system:
                  a heterogeneous restore can be tricky
+ : -ssd          Multithread (do NOT use on spinning drives)
+ : -find         Change the source (original) to the destination (extracted)
+ : -replace      folder (if different)
+ : -to file.zpaq Test against hashes stored in .zpaq (MUST match algo type!)
+ :               aka: do NOT compare sha3 hashes with xxhash64 or something !=
+ : -hashdeep     Use hashdeep format for the input file (DEFAULT: kelvarium)
+ : -checktxt     Test against .md5 / _md5.txt file (w/wildcards)
+ : -fasttxt      Test against _crc32.txt file (w/wildcards)
+ : -fasttxt -quick Test QUICK against _crc32.txt file (w/wildcards)
)",
        .examples = R"(
!- On the server take a snapshot:    zfs snapshot tank/d@fc
!- Make a hash list, and a second one with hashdeep:
sum /tank/d/.zfs/snapshot/fc -forcezfs -xxhash -noeta -out /tmp/xx.txt
hashdeep -c md5 -r /tank/d/.zfs/snapshot/fc >/tmp/hashdeep.txt
!- Add the files and both lists:
a 1.zpaq /tank/d/.zfs/snapshot/fc /tmp/xx.txt /tmp/hashdeep.txt \
  -to /tank/d -forcezfs -checktxt -fasttxt
!- Destroy the snapshot:             zfs destroy tank/d@fc
!- Transfer 1.zpaq, 1_md5.txt and 1_crc32.txt to another system
Extract the archive there:           x 1.zpaq /tank /tmp -to /n/tank /n/tmp
!- Check the extracted copies against both lists:
versum /n/tmp/xx.txt -ssd \
  -find /tank/d/.zfs/snapshot/fc -replace /n/tank/d
versum /n/tmp/hashdeep.txt -hashdeep -ssd \
  -find /tank/d/.zfs/snapshot/fc -replace /n/tank/d
!- Check the .zpaq against their companion files,
!- without reading the extracted copies
Compare the MD5 with the .zpaq       versum "*.zpaq" -checktxt
Compare the CRC-32 with the .zpaq    versum "*.zpaq" -fasttxt
Compare the quick with the .zpaq     versum "*.zpaq" -fasttxt -quick
)",
    },
    {
        .word = "c",
        .description = "Compare one master dir against one or more slaves dir(s)",
        .text = R"(
CMD   c (compare dirs)
+ :               Compare a master folder d0 against N slaves d1, d2... dN
                  (made by restores, rsync, robocopy or zfs replicas).
                  By default check file name and file size (excluding .zfs), not the content.
+ : -ssd          Concurrent threads will be created, each scan a slave dir (-t K to limit).
                  NOT good for single spinning drives, good for multiple slaves on different media.
{hashes}
{size filters}
+ : -715          Work in legacy mode (with .zfs and ADS)
+ : -forcezfs     Include .zfs
+ : -checksum     Run hash compare
)",
        .examples = R"(
Compare master d0 against d1,d2,d3:  c /d0 /d1 /d2 /d3
Multithread compare:                 c /d0 /mnt/d1 /mnt/d2 -ssd
Hashed compare d0 against d1,d2,d3:  c /d0 /d1 /d2 /d3 -checksum -xxh3
)",
    },
    {
        .word = "s",
        .description = "Get dir(s) size, return free disk space",
        .text = R"(
CMD   s (size)
+ :               Cumulative size of N directory, and free space (estimate for *Nix).
                  .zfs folders and paths with :$DATA (Windows's ADS) ignored
                  A quick check of mirrored folders against their master
+ : -ssd          Multithread scan, one thread for folder
+ : -minsize X    Show a warning if free space < X
+ : -715          Work in legacy mode (with .zfs and ADS)
+ : -forcezfs     Include .zfs
+ : -home         Show 1-level cumulative size
+ : -ignore       Ignore (do not show) file errors
)",
        .examples = R"(
Size and free space:                 s /data /mnt/mirror
Multithreaded size:                  s /vbox /data -ssd
Warn if less than 50GB are free:     s /bak -minsize 50GB
(Kind of) size of /home:             s /home -home -ssd -ignore
)",
    },
    {
        .word = "r",
        .description = "Robocopy one master to multiple slave folders",
        .text = R"(
CMD   r ('robocopy')
+ :               Mirror a master folder d0 to the slave folders d1... dN
                  Whatever is not in the master is DELETED from the slaves
{placeholders}
                  ENFORCING XLS, ignore .zfs and ADS by default
+ : -kill         wet run (default: dry-run
+ : -space        do not exit if not enough space reported
+ : -ssd          run one thread for folder
+ : -verify       after copy quick check if OK (only filename and size)
+ : -checksum     heavy (hash) test of equality. Suggest: -xxh3 fast and reliable.
{size filters}
+ : -xls          Do not enforce the check of XLS/PPT
+ : -715          Work in legacy mode (with .zfs and ADS)
+ : -forcezfs     Include .zfs
+ : -append       Only append data (*risky, use with zpaq archives)
+ : -zero         Fill all output file with zeros (for debug)
+ : -verbose      Show where the time goes
+ : -buffer X     Use a input buffer of X bytes (default: 1MB)
+ : -vesko        Check-before-touch (faster for big tree over LAN)
)",
        .examples = R"(
Mirror d0 in d1           (dry run): r /d0 /mnt/d1
Mirror d0 in d1           (WET run): r /d0 /mnt/d1 -kill
Mirror d0 in d1,d2        (dry run): r /d0 /mnt/d1 /mnt/d2
Mirror d0 in d1,d2,d3     (WET run): r /d0 /d1 /d2 /d3 -kill
Mirror multithread        (WET run): r /d0 /mnt/d1 /mnt/d2 -kill -ssd
Robocopy with verify      (WET run): r /d0 /mnt/d1 -kill -verify
Robocopy with hash verify (WET run): r /d0 /d1 -kill -verify -checksum -xxh3
Robocopy over a slow LAN  (WET run): r /d0 /mnt/nas/d1 -kill -vesko
Mirror, append mode       (WET run): r /d0 /bak/d0_%day -append -kill
Mirror only huge files    (WET run): r /d0 /dest -kill -minsize 10GB
)",
    },
    {
        .word = "cp",
        .description = "Friendly file copy with ETA (resumable)",
        .text = R"(
CMD   cp ('friendly copy'){blank}
+ :               Copy files (wildcards allowed) into the -to folder,
                  showing the progress every second.
                  For huge files, thin bandwidth and unreliable media
+ :               By default overwrite, use -paranoid to create unique name
+ : -verify       Do an heavy (XXH3) check of copied data
+ : -paranoid     Rename output file to do not overwrite
+ : -append       Only append data (*risky, use with zpaq archives)
+ : -force        Do no check if destination is writeable
+ : -space        Do no check if enough destination free space
)",
        .examples = R"(
Copy a file                          cp /bak/1.zpaq -to /mnt/usb
Copy and verify                      cp /bak/1.zpaq -to /mnt/usb -verify
Copy WITHOUT overwrite               cp /d0/*.mp4 -to /dest -paranoid
Resumable copy (append only)         cp /bak/*.zpaq -to /dest -append
)",
    },
    {
        .word = "1on1",
        .description = "Delete folder2's files with same name/hash of folder1",
        .text = R"(
CMD   1on1        Delete from a folder the files that another one holds
+ :               Deduplicate a folder against another one
+ : -deleteinto X Delete files in X (if any)
+ : -checksum     Only rely on checksums (NOT filenames)
+ : -ssd          Multithread (do NOT use on spinning drives)
+ : -forcezfs     Do not exclude zfs files (default: IGNORE)
+ : -kill         Wet run (default: DRY RUN)
{hashes}
)",
        .examples = R"(
Dry run, =hash,=name, multithread:   1on1 /d0 -deleteinto /d1 -ssd
Dry run, =hash, any filename         1on1 /data -deleteinto /old -checksum
Real run, =hash,=filename            1on1 /data -deleteinto /old -kill
Real run, 0-files too:               1on1 /d0 -deleteinto /d1 -zero -kill
)",
    },
    {
        .word = "n",
        .description = "Decimate (keeping the newer X) older files",
        .text = R"(
CMD   n (decimatioN)
+ :               Keep -n X files in a folder (NO recursive scan), delete all the others
                  At least one * must be used to filter.
                  with -exec execute external command
+ : -kill         Do a wet run (default dry run)
+ : -exec p.bat   Instead of delete launch p.bat with parameter
+ : /od           Order by date (default)
+ : /on           Order by name
+ : -verbose      Show the files
+ : -force        Continue even if >50 files founded
)",
        .examples = R"(
{risk warning}
Keep 10 newest logs (dry run)        n /logs -n 10
Keep 10 newest files in /d0:         n "/d0/*.txt" -n 10 -kill
Launch p.sh on the 2 newest          n /bak -n 2 -exec ./p.sh -kill
)",
    },
    {
        .word = "z",
        .description = "Remove empty directories",
        .text = R"(
CMD   z (delete empty directories, zero length)
+ :               Remove empty directories in d0...dK folders. Conservative (ex hidden Thumbs.db)
+ : -kill         Do a wet run (default dry run)
+ : -verbose      Show the directories
)",
        .examples = R"(
Delete empty dirs in d0,d1(dry run): z /d0 /d1
Delete empty dirs in d0,d1(WET run): z /d0 /d1 -kill
)",
    },
    {
        .word = "utf",
        .description = "Convert filenames to Latin, fix too long filenames etc.",
        .text = R"(
CMD   utf (deal with strange filenames)
+ :               Check (or sanitize) paths with non-latin characters,
                  which cause trouble when extracting on other filesystems
+ : -kill         Wet run (default dry run)
+ : -verbose      Show the names
+ : -fix255       Show files too long
)",
        .examples = R"(
Check UTF-filenames (dry run):       utf /data
Sanitize UTF-filenames (wet run):    utf /data -kill
)",
    },
    {
        .word = "rsync",
        .description = "Delete rsync's dangling temporary files",
        .text = R"(
CMD   rsync Delete dangling temporary rsync file
+ : -kill         Wet run (default: dry run, which lists what -kill removes)
)",
        .examples = R"(
Purge temporary (dry run):            rsync \\nas\thebackup
Purge temporary (WET run):            rsync \\nas\thebackup -kill
)",
    },
    {
        .word = "f",
        .description = "Free disk space fills (=reliability test) or wipe (privacy)",
        .text = R"(
CMD   f (fill, or wipe)
+ :               Fill (wipe) 99% of free disk space in 500MB chunks
                  Check if disk-controller-system-RAM-cache-cables are working fine
+ : -verbose      Show write speed (useful to check speed consistency)
+ : -force        Do NOT delete (after run) the temporary filename. By default free
+ : -zero         Zero-fill instead of random. Use to prepare a thin VMDK shrink
+ : -verify       For -zero: do a verify.
)",
        .examples = R"(
Fill (wipe) almost all free space:   f /mnt/usb
Fill, keep the files (for a scrub):  f /tank/ -force
Zero free space (NO verify):         f /mnt/disk/ -zero
Zero free space (WITH verify):       f /mnt/usb -zero -verify
)",
    },
    {
        .word = "redu",
        .description = "technical (quick) exam of files",
        .text = R"(
redu  technical (quick) exam of files

)",
        .examples = R"(
Default infos               redu /data/*.exe
)",
    },
    {
        .word = "pause",
        .description = "Halt script execution until timeout expires or keypress",
        .text = R"(
CMD   pause ()
<>:               Get a key from stdin (like pause on DOS)
<>: -n X          Wait X seconds, then proceed
<>: -vesko        Write less
<>: -silent       Write way less
<>: -find x       Wait for the key x
)",
        .examples = R"(
Wait for any key                     pause
Wait for key z                       pause -find z
Wait for 5 seconds (or key)          pause -n 5
Wait 5 seconds (or key) NO output    pause -n 5 -vesko -silent
)",
    },
    {
        .word = "isopen",
        .description = "Check if a file is open (by other software)",
        .text = R"(
CMD   isopen()
<>:               Check if a file is open (and execute some kind of script)
)",
        .examples = R"(
Run a script if the inbox is closed  isopen ~/mail/Inbox -exec_ok ./backup.sh
)",
    },
    {
        .word = "last",
        .description = "Get the last multipart filename",
        .text = R"(
CMD   last       Get last of multipart filename, usually for
                 scripting. Backups use 8 (eight) ? in filename
{blank}
In a shell script: get the MD5 of the newest part, remote and local
{blank}
part=$(kelvarium last "foo_????????.zpaq" -vesko -noeta)
ssh me@remote md5sum "/bak/$part" >>remote.txt
kelvarium sum "$part" -md5 -vesko -noeta -stdout >>remote.txt
kelvarium last2 remote.txt -big
{blank}
)",
        .examples = R"(
Get the last partname               last "foo_????????.zpaq"
)",
    },
    {
        .word = "last2",
        .description = "Compare last2 rows",
        .text = R"(
CMD   last2       Compare last 2 rows of a textfile, hash filename
+ :               Usually the second-last row is the MD5 from the remote side
                  and the last row the local one
                  kelvarium a /bak/1.zpaq /data -checktxt -noeta >l.txt
                  scp /bak/1.zpaq me@remote:/bak/
                  ssh me@remote md5sum /bak/1.zpaq >r.txt
                  grep "final MD5:" l.txt >>r.txt
                  kelvarium last2 r.txt -big
)",
        .examples = R"(
Compare md5 hashes                   last2 /bak/compare.txt -big
)",
    },
};

}  // namespace

// Gives a view of the array, not a copy. The array has static storage, so the view and the Topic
// pointers that index_by_word takes from it hold for the whole run; a table built locally here
// would leave that map dangling. The array's length is deduced, so a new entry reaches the help
// without any count to update. In help_commands this table comes after archive_topics, and the
// first entry with a given word is kept: a word already used there would hide the entry of the
// same word here.
std::span<const Topic> folder_topics() { return kTopics; }

}  // namespace help
