// The help of the commands that read or write archives.

#include "cli/help/topic.h"

namespace help {
namespace {

constexpr Topic kTopics[] = {
    {
        .word = "a",
        .description = "Add or append files to archive",
        .text = R"(
CMD   a (add) / append (ransomware)
<>:               kelvarium stores a CRC-32/XXH of each file, detecting SHA-1
                  collisions, at a cost of about 10% on modern CPUs.
                  Switch it off with -crc32 or -715.
{placeholders}
<>:               By default Windows' ADS (:$DATA) are NOT stored.
<>:               By default every .XLS file is forcibly added
                  (old Excel change metafiles).
+ : -verbose      Show more details
+ : -n X          Show X files to be added, before and after sort
+ : -debug        Show message numbers and traces
+ : -summary      Be brief
+ : -noeta        Do not show ETA (for logs and scripts)
+ : -vesko        Output for VESKO (briefly)
<>: -forcewindows Store ADS stuff (by default it is not stored)
<>: -xls          Do NOT force adding of XLS/PPT (by default they are)
<>: -forcezfs     Store .zfs folders, also with -zfs
<>: -715          Run in legacy mode (no per-file hash)
+ : -debug -zero  Add files but zero-filled (debugging)
+ : -debug -zero -kill Add 0-byte long file (debugging)
+ : -nodedup      Turn off deduplicator
+ : -store        Store mode: no deduplication, no compression
+ : -touch        Store every file again, as if its date had changed
+ : -norecursion  Do not recurse into folders (by default add recurses)
+ : -append       Append-only (antiransomware, slow)
{storable hashes}
+ : -test         After the add, compare the archive with the files
+ : -verify       After the add, check stored hashes against the filesystem
+ : -verify -ssd  Multithread verify (do NOT use on spinning drives)
+ : -paranoid     Look for changed files by hash too (slow)
+ : -vss          Windows' shadow copies: none on Linux, leave it out
+ : -timestamp X  Date the version X, such as 2021-12-30_01:03:04 (for zfs
                  snapshots). Each version must be dated after the last one
{date filters}
+ : -comment foo  Mark the version with the (unique) comment foo
+ : -filelist     Store the list of the files in VFILE-l-filelist.txt
+ : -copy /second Make a copy of the archive into the folder /second
+ : -exec_ok p.sh After OK launch p.sh with the archive name as parameter
+ : -freeze kajo  If current archive size > maxsize, move to kajo folder
+ : -stdin        Add ONE file, read from stdin (pipe IN)
+ : -stdout       Force a NOT DEDUPLICATED file ready to stdout (pipe OUT)
+ : -checktxt kaj Write out MD5 on file kaj
+ : -checktxt     Write out MD5 on archivename.txt
+ : -buffer X     Use a input buffer of X bytes (default: 4KB)
+ : -hashdeep     Store a hashdeep-compatible MD5 list inside the archive
+ : -fasttxt      Write out CRC32 on archivename_crc32.txt
+ : -fasttxt -verify Check that CRC32 by reading the archive again
+ : -home         Create one archive for folder (-not -only)
+ : -collision    Look for SHA-1 collisions
+ : -chunk X      Parts of X bytes, up to a multiple of 64 KB (name with ?)
+ : -dataset x    Ask zfs what changed in dataset x, instead of scanning
{order}
+ : -fast         Store filelist inside the archive (EXPERIMENTAL)
+ : -ignore       Ignore (do not show) file errors
+ : -pause        Wait for a key after the run
+ : -ifexist X    Abort if the folder X does not exist (ex. not mounted)
+ : -date         Store creation date (slower)
)",
        .examples = R"(
Add a folder:                        a /bak/1.zpaq /data
Add two folders and a file:          a /bak/1.zpaq /data /home /etc/fstab
Create multipart archive:            a "/bak/9_????.zpaq" /data
Add folder, with encryption:         a /bak/b.zpaq /data -key tallcrestriver
Encrypt, asking for the password:    a /bak/1.zpaq /data -key
Password from a file, unseen by ps:  a /bak/1.zpaq /data -key <pw.txt
Multipart, with a local index:       a "/usb/a_???.zpaq" /d -index a_000.zpaq
Deduplicate, do not compress:        a /bak/1.zpaq /data -m0
Compress better (slower):            a /bak/1.zpaq /data -m3
Maximum compression (very slow):     a /bak/1.zpaq /data -m5
No deduplication, no compression:    a /bak/1.zpaq /data -store
Use only 2 threads:                  a /bak/1.zpaq /data -t2
Exclude some files:                  a /bak/1.zpaq /data -not "*.tmp" "*.o"
Only some files:                     a /bak/1.zpaq /data -only "*.cpp" "*.h"
Skip huge files:                     a /bak/1.zpaq /data -maxsize 2GB
Only files changed since 2024:       a /bak/1.zpaq /data -datefrom 2024
Do not go into subfolders:           a /bak/1.zpaq /data/ -norecursion
Store under another name:            a /bak/1.zpaq /mnt/snap -to /data
One archive for each weekday:        a /bak/day_%weekday.zpaq /data
Mark the version with a comment:     a /bak/1.zpaq /data -comment nightly
Set the date of the version:         a /bak/1.zpaq /data -timestamp 20211230
Store SHA-256 of every file:         a /bak/1.zpaq /data -sha256
Store BLAKE3 of every file:          a /bak/1.zpaq /data -blake3
Legacy mode, without file hashes:    a /bak/1.zpaq /data -715
Add, then compare with the files:    a /bak/1.zpaq /data -test
Add, then verify (multithread):      a /bak/1.zpaq /data -verify -ssd
Look for SHA-1 collisions:           a /bak/1.zpaq /data -collision
Store the list of the files:         a /bak/1.zpaq /data -filelist
Store a hashdeep list:               a /bak/1.zpaq /data -hashdeep
Write the MD5 of the archive:        a /bak/1.zpaq /data -checktxt
Write the CRC-32 of the archive:     a /bak/2.zpaq /data -fasttxt
Make a second copy:                  a /bak/1.zpaq /data -copy /mnt/usb
Launch a script when all is OK:      a /bak/1.zpaq /data -exec_ok ./ok.sh
Start afresh beyond 1TB:             a /bak/1.zpaq /d -freeze /old -maxsize 1T
Only if the drive is mounted:        a /usb/b/1.zpaq /data -ifexist /usb/b
Add from stdin:                      a /bak/1.zpaq disk.img -stdin </dev/sda
One archive for each user:           a /bak/user.zpaq /home -home
Biggest files first:                 a /bak/1.zpaq /data -orderby size -desc
Never rewrite a byte (ransomware):   append /bak/1.zpaq /data
Split in 1GB chunks:                 a "/bak/c_????.zpaq" /data -chunk 1GB
)",
    },
    {
        .word = "x",
        .description = "Extract the file(s)",
        .text = R"(
CMD   x (extract)
+ :               During extraction, the stored CRC-32s are checked.
+ :               Extract multiple files with '*'
+ : -all          What each version added or changed, a folder each
+ : -all -comment The same, each folder named by date and comment (if any)
+ : -checksum     Do checksums
+ : -zero         extract to dummy, 0-length files. Do an empty-full restore.
+ : -zero -debug  extract full-sized files, 0 filled (Dry restore)
+ : -zero -debug  -kill  Only extract filenames (0 bytes long)
+ : -utf          Change every name to plain ASCII
+ : -fix255       Shorten too long names, and keep apart those that differ
                  only in case (ex. wombi.txt and WOMBI.txt)
+ : -fixeml       With -utf shorten .eml filenames (Fwd Fwd Fwd =>Fwd)
+ : -flat         Everything into one folder, with numbered names
+ : -filelist     Show the list stored by add -filelist
+ : -force        Force overwrite AND extracting of corrupted files (if any)
+ : -space        Do not check free space and writeability
+ : -find/replace Replace whole components of the stored path
+ : -replace X    Juxtapose X to stored path
+ : -image        Progress for huge files (-minsize X, by default 20MB)
+ : -stdout       Write the one chosen file to standard output
+ : -repack F [X] Copy the chosen files to a new archive F (-all: all of it).
                  A word after F is no file to copy: it is the copy's password
{ranges}
)",
        .examples = R"(
Everything, where it came from:      x /bak/1.zpaq
Everything into folder /new:         x /bak/1.zpaq -to /new/
Extract version 3:                   x /bak/1.zpaq -to /new/ -until 3
As it was on a given day:            x /bak/1.zpaq -to /new/ -until 2024-06-05
The version marked by a comment:     x /bak/1.zpaq -to /new/ -comment first
Each version's new files, a folder:  x /bak/1.zpaq -to /new/ -all
New files of versions 2 to 4:        x /bak/1.zpaq -to /new/ -range 2:4
One folder, under another name:      x /bak/1.zpaq /data/docs -to /new/docs
One file, under another name:        x /bak/1.zpaq /data/a.txt -to /new/b.txt
Only some files:                     x /bak/1.zpaq -only "*.xls" -to /new/
All but some files:                  x /bak/1.zpaq -not "*.mp4" -to /new/
Overwrite the files that differ:     x /bak/1.zpaq -to /new/ -force
Change a piece of the path:          x /bak/1.zpaq -find /data/ -replace /new/
From an encrypted archive:           x /bak/1.zpaq -to /new/ -key wombi
From a multipart archive:            x "/bak/9_????.zpaq" -to /new/
Empty files, to try the names:       x /bak/1.zpaq -to /new/ -zero
Plain ASCII and short names:         x /bak/1.zpaq -to /new/ -utf -fix255
Everything into a single folder:     x /bak/1.zpaq -to /new/ -flat
Show the stored list of the files:   x /bak/1.zpaq -filelist
Last version into new archive:       x /bak/1.zpaq -repack /bak/last.zpaq
Into an archive with password pw:    x /bak/1.zpaq -repack /bak/last.zpaq pw
The *.xls files into a new archive:  x /bak/1.zpaq "*.xls" -repack xls.zpaq
One file to standard output:         x /bak/1.zpaq /data/a.txt -stdout >a.txt
)",
    },
    {
        .word = "e",
        .description = "Extract the file(s) in the current folder",
        .text = R"(
CMD   e Extract on current folder
+ :               Extract into the current folder
)",
        .examples = R"(
Extract everything 'here':           e /bak/1.zpaq
)",
    },
    {
        .word = "l",
        .description = "List file(s)",
        .text = R"(
CMD   l (list)
+ :               With source folders, compare the archive with them.
                  The files are checked block by block (faster than a full
                  verify) and by CRC-32, to catch SHA-1 collisions.
                  Use the same parameters as the add, with l instead of a.
                  Sizes and contents are compared, not dates or modes.
+ : -force        Shows all files (even marked as corrupted)
+ : -checksum     Show the stored hashes
+ : -summary      Show only the totals
+ : -comment foo  Works on version foo, if possible
+ : -comment      Show the versions with their comments
+ : -find wombi   Just like |grep -i wombi
+ : -replace foo  Replace -find with -replace in the output
+ : -to knb       Show the names as an extraction -to knb would write them
+ : -utc          Dates are UTC, as they are stored (they always are)
+ : -stdout       If -verbose show if files' fragments are ordered
+ : -fast         Try to extract the filelist (if present)
+ : -date         Show creation date (if stored)
+ : -attr         Show attributes
+ : -terse        Make a 'script-aware' output
{date filters}
{size filters}
{order}
{ranges}
)",
        .examples = R"(
Last version:                        l /bak/1.zpaq
All versions:                        l /bak/1.zpaq -all
Version 2:                           l /bak/1.zpaq -until 2
As it was on a given day:            l /bak/1.zpaq -until 2024-06-05
Versions and their comments:         l /bak/1.zpaq -comment
The version marked by a comment:     l /bak/1.zpaq -comment first
Only the totals:                     l /bak/1.zpaq -summary
With the stored hashes:              l /bak/1.zpaq -checksum
With the attributes:                 l /bak/1.zpaq -attr
Names containing wombi:              l /bak/1.zpaq -find wombi
Only some files:                     l /bak/1.zpaq -only "*.xls"
Show other paths:                    l /bak/1.zpaq -find /data/ -replace /new/
Files of 1GB or more:                l /bak/1.zpaq -minsize 1GB
Files of 2022:                       l /bak/1.zpaq -datefrom 2022 -dateto 2022
Multipart archive:                   l "/bak/9_????.zpaq"
Compare with the source folder:      l /bak/1.zpaq /data
From the filelist of add -fast:      l /bak/1.zpaq -fast
The 10 biggest files:                l /bak/1.zpaq -orderby size -desc -n 10
Files added in versions 2 and 3:     l /bak/1.zpaq -range 2:3
Files added in last version:         l /bak/1.zpaq -range ::1
No header and footer:                l /bak/1.zpaq -terse
)",
    },
    {
        .word = "i",
        .description = "File (archive) information",
        .text = R"(
CMD   i (info)
+ :               Shows the versions of the archive, with sizes and comments
+ : -comment      Show the comments (if any)
+ : -stat         Count 'weird' files
{ranges}
)",
        .examples = R"(
Show all versions:                   i /bak/1.zpaq
Count 'weird' files too:             i /bak/1.zpaq -stat
Show version 153:                    i /bak/1.zpaq -range 153
Show last 5 versions:                i /bak/1.zpaq -range ::5
)",
    },
    {
        .word = "fzf",
        .description = "List archive filenames 'plain-and-dirty'",
        .text = R"(
CMD   fzf List archive content 'plain-and-dirty'
+ : -all          Show all version

)",
        .examples = R"(
List filenames              fzf /bak/1.zpaq
List filenames/pipe in fzf  fzf /bak/1.zpaq|fzf
)",
    },
    {
        .word = "dirsize",
        .description = "Show cumulative folder(s) size",
        .text = R"(
CMD   dirsize Show cumulative folder(s) size
                  Case INsensitive ENDING with parameters (unless -force)
                  ex. wombi matches /data/wombi/ and /home/old/WOMBI/
+ : -force        Exact match: /data/wombi/ does NOT match /data/WOMBI/
)",
        .examples = R"(
Folders ending in docs or in mail:   dirsize /bak/1.zpaq docs mail
Exactly this folder:                 dirsize /bak/1.zpaq /data/docs -force
)",
    },
    {
        .word = "dump",
        .description = "technical dump of a not-encrypted zpaq",
        .text = R"(
dump  technical dump of a not-encrypted zpaq

+ : -verbose      Show useful infos
+ : -summary      Brief
)",
        .examples = R"(
Default infos               dump /bak/1.zpaq
Compression models too      dump /bak/1.zpaq -verbose
Cut filenames               dump /bak/1.zpaq -verbose -summary
)",
    },
    {
        .word = "collision",
        .description = "Inspect archive for SHA-1 collisions",
        .text = R"(
CMD   collision Inspect for SHA-1 collisions

)",
        .examples = R"(
Inspect file                collision /bak/1.zpaq
)",
    },
    {
        .word = "t",
        .description = "Test archive integrity",
        .text = R"(
CMD   t (test)
+ :               Check that all blocks are OK, and that the CRC-32 of each
                  file is that of what an extraction would write.
+ : -checksum     With source folders, compare the stored hashes too
+ : -verify       Then compare with the files: STORED==DECOMPRESSED==ON DISK
+ : -verify -ssd  Multithread verify (do NOT use on spinning drives)
+ : -find wombi   With -verify find wombi in the stored paths
+ : -replace plu  and replace it with plu
+ : -paranoid     Extract all into -to X, check every file with its stored hash
+ :               delete every equal files
+ : -collision    Look for SHA-1 collisions
)",
        .examples = R"(
Last version:                        t /bak/1.zpaq
All versions:                        t /bak/1.zpaq -all
Version 2:                           t /bak/1.zpaq -until 2
Multipart archive:                   t "/bak/9_????.zpaq"
Compare with the source folder:      t /bak/1.zpaq /data
Against filesystem:                  t /bak/1.zpaq -verify
Against filesystem, 4 threads:       t /bak/1.zpaq -verify -ssd -t4
Against a copy somewhere else:       t 1.zpaq -verify -find /d -replace /copy
Really extract, check and delete:    t /bak/1.zpaq -paranoid -to /tmp/empty/
Several archives:                    t "/copie/*.zpaq"{blank}
All version SHA-1 collisions:        t /bak/1.zpaq -collision -all
)",
    },
    {
        .word = "v",
        .description = "Verify an archive (against filesystem)",
        .text = R"(
CMD   v (verify)
+ :               Verify all files (by hashes) against filesystem
+ : -ssd          Multithread (for SSD/NVMe). Do NOT use on spinning drives
+ : -tX           Limit -ssd to X threads
+ : -until Y      Check the version Y
+ : -find wombi   Find wombi in the stored paths
+ : -replace plu  and replace it with plu
+ : -verbose      Show more details
+ : -debug        Show message numbers and traces
+ : -output x.txt Put errors in x.txt, which each run overwrites (alias -out)
)",
        .examples = R"(
Last version:                        v /bak/1.zpaq
Against a copy elsewhere:            v /bak/1.zpaq -find /data -replace /copy
1st version, multithread:            v /bak/1.zpaq -until 1 -ssd
Keep the errors in a file:           v /bak/1.zpaq -output errors.txt
)",
    },
    {
        .word = "p",
        .description = "Paranoid test (slow, a lot of RAM needed)",
        .text = R"(
CMD   p (paranoid test)
+ :               Test the archive (** NOT multipart **) in a paranoid fashion.
                  The blocks are extracted in RAM by the reference decoder,
                  not by the normal one: a double check against silent faults.
                  The RAM needed can grow beyond control,
                  above all in 32-bit builds.
+ : -noeta        Brief
+ : -verbose      Shows positive checks
+ : -verify       Compare the stored hashes with the files on disk too,
                  as if the archive were extracted into a temporary folder
                  and compared with the source folders
)",
        .examples = R"(
Paranoid, use a lot of RAM:          p /bak/1.zpaq
Very paranoid, use a lot of RAM:     p /bak/1.zpaq -verify
)",
    },
    {
        .word = "w",
        .description = "Very big files chunked extraction/test",
        .text = R"(
CMD   w (Chunked-extraction)
+ :               Extract/test in chunks, on disk or 'ramdisk' (RAM)
+ :               The output -to folder MUST BE EMPTY
+ : -maxsize X    Maxsize of the chunk @ X bytes
+ : -ramdisk      Extract each chunk in RAM, then write it
+ : -frugal       Use less possible RAM (default: get 75% of free RAM)'
+ : -ssd          Multithread writing from ramdisk
+ : -test         Do not write on media
+ : -verbose      Show more details
+ : -checksum     Check CRC-32 and hash of the files in RAM
+ : -verify       Read the written files again and check their hashes
+ : -paranoid     Extract to filesystem, then delete if OK (need -verify)
)",
        .examples = R"(
Extract through RAM:                 w /bak/1.zpaq -to /new/ -ramdisk
Extract, then verify:                w /bak/1.zpaq -to /new/ -verify
Test in RAM, multithread:            w /bak/1.zpaq -ramdisk -test -ssd
Paranoid, chunks of at most 1GB:     w 1.zpaq -to /n/ -paranoid -maxsize 1G
)",
    },
    {
        .word = "k",
        .description = "Kill (delete) everything not in the archive (RISKY!)",
        .text = R"(
CMD   k (kill, risky!)
+ :               Kill (delete) the files and folders that the archive lacks,
                  removing excess files
)",
        .examples = R"(
{risk warning}
Create an archive:                   a /bak/1.zpaq /data
Extract it into a folder:            x /bak/1.zpaq /data -to /new
Something changes there, and
now you want to turn the folder
back, but not to delete all and
extract again (maybe it's huge):     k /bak/1.zpaq /data -to /new
)",
    },
    {
        .word = "m",
        .description = "Merge (consolidate) multipart archive into one",
        .text = R"(
CMD   m (merge, consolidate)
+ :                   Merge a split (multipart) archive into a single one,
                      just like a concatenated cat or copy /b
+ : -force            Overwrite existing output
+ : -space            Ignore lack of free space
+ : -verify           Double-check (XXH3 hash test)
)",
        .examples = R"(
Merge (consolidate) multipart:       m "/bak/9_????.zpaq" /bak/one.zpaq
)",
    },
    {
        .word = "trim",
        .description = "Trim .zpaq archive from the incomplete transaction",
        .text = R"(
CMD   trim        Trim incomplete .zpaq file
<>:               By default DRY RUN (only test)
<>: -kill         Do a 'wet' (effective) in-place run
<>: -to tiny.zpaq Trim on tiny.zpaq
<>: -verify       Check the copy before trim
)",
        .examples = R"(
Look for a tail to trim (dry run):   trim /bak/1.zpaq
Trim file IN PLACE (wet run):        trim /bak/1.zpaq -kill
Trim into another file, verify:      trim /bak/1.zpaq -to /bak/2.zpaq -verify
)",
    },
    {
        .word = "crop",
        .description = "Reduce .zpaq archive cropping (trimming) versions",
        .text = R"(
CMD   crop        Discard latest version(s)
<>:               Delete queued versions from the archive
                  up to the specified position or -until
                  By default DRY RUN (only test)
<>: -kill         Do a 'wet' (effective) run
<>: -to tiny.zpaq Reduce to tiny.zpaq (safer)
<>: -until X      Discard every versions >X
+ : -maxsize  X   Manually cut at X (RISKY)
+ : -force        Crop in-place (no backup: VERY RISKY!)
)",
        .examples = R"(
Show where versions end (dry run):   crop /bak/1.zpaq
Keep up to version 100:              crop 1.zpaq -to 2.zpaq -until 100 -kill
Crop in place (NO BACKUP! RISKY!):   crop /bak/1.zpaq -until 2 -kill -force
)",
    },
    {
        .word = "password",
        .description = "Change/remove password of single archive (no multipart)",
        .text = R"(
CMD   password    Change/remove password of single archive (no multipart)
<>:               By default DRY RUN (only test)
<>: -force        Overwrite output if exists
<>: -space        Do not check for free space
<>: -key2 X       Use X as new password
)",
        .examples = R"(
Change password from X to Y:         password x.zpaq y.zpaq -key X -key2 Y
Add password X to NON encrypted:     password plain.zpaq locked.zpaq -key2 X
Remove password X from encrypted:    password s.zpaq o.zpaq -key X -key2 .
)",
    },
};

}  // namespace

std::span<const Topic> archive_topics() { return kTopics; }

}  // namespace help
