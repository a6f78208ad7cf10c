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
<>:               kelvarium store CRC-32/XXH of each file, detecting SHA-1 collisions,
                  at a cost of about 10% on modern CPUs.
                  Switch it off with -crc32 or -715.
{placeholders}
<>:               By default Windows' ADS (:$DATA) are NOT stored.
<>:               By default every .XLS file is forcibily added (old Excel change metafiles).
+ : -verbose      Show more details
+ : -n X          Show X files to be added, before and after sort
+ : -debug        Show message numbers and traces
+ : -summary      Be brief
+ : -noeta        Do not show ETA (for logs and scripts)
+ : -vesko        Output for VESKO (briefly)
<>: -forcewindows Store ADS stuff                (default: NO)
<>: -xls          Do NOT force adding of XLS/PPT (default: NO)
<>: -forcezfs     Store .zfs folders, also with -zfs (default: YES)
<>: -715          Run in legacy mode (no per-file hash)
+ : -debug -zero  Add files but zero-filled (debugging)
+ : -debug -zero -kill Add 0-byte long file (debugging)
+ : -nochecksum   Do not store per-file checksums (faster, less safe)
+ : -nodedup      Turn off deduplicator
+ : -store        Store mode: no deduplication, no compression
+ : -touch        Store every file again, as if its date had changed
+ : -norecursion  Do not recurse into folders (default: YES)
+ : -append       Append-only (antiransomware, slow)
{storable hashes}
+ : -test         After the add, compare the archive with the files
+ : -verify       After the add, check stored hashes against the filesystem
+ : -verify -ssd  Multithread verify (do NOT use on spinning drives)
+ : -paranoid     Look for changed files by hash too (slow)
+ : -vss          Volume Shadow Copies (Windows only)
+ : -timestamp X  Setting version datetime @X, ex 2021-12-30_01:03:04 to freeze zfs snapshots
                  Must be monotonic. increasing (v[i+1].date>v[i]+date)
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
Create multipart archive:            a "z:\9_????.zpaq" c:\data\
Add folder, with encryption:         a z:\b.zpaq c:\nz\ -key tallcrestriver
Encrypt, asking for the password:    a /bak/1.zpaq /data -key
Create indexed multipart archive:    a "z:\a_???.zpaq" c:\data\ -index z:\a_000.zpaq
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
Mark the version with a comment:     a /bak/1.zpaq /data -comment first_copy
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
Write the CRC-32 of the archive:     a /bak/1.zpaq /data -fasttxt
Make a second copy:                  a /bak/1.zpaq /data -copy /mnt/usb
Launch a script when all is OK:      a /bak/1.zpaq /data -exec_ok ./ok.sh
Start afresh beyond 1TB:             a /bak/1.zpaq /d -freeze /old -maxsize 1TB
Only if the drive is mounted:        a /usb/b/1.zpaq /data -ifexist /usb/b
Add from stdin:                      a /bak/1.zpaq disk.img -stdin </dev/sda
One archive for each user:           a /bak/user.zpaq /home -home
Biggest files first:                 a /bak/1.zpaq /data -orderby size -desc
Never rewrite a byte (ransomware):   append /bak/1.zpaq /data
Split in 1GB chunks                  a "/bak/1_???.zpaq" /data -chunk 1GB
)",
    },
    {
        .word = "x",
        .description = "Extract the file(s)",
        .text = R"(
CMD   x (extract)
+ :               During extraction,if CRC-32s are present, the codes are checked.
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
+ : -image        Change the progress to handle huge files (-minsize X default 20MB)
+ : -stdout       Output (if possible) a single file on stdout
+ : -repack F [X] Copy the chosen files to a new archive F (with -all: all of it).
                  A word after F is no file to copy: it is the copy's password
{ranges}
)",
        .examples = R"(
Everything, where it came from:      x /bak/1.zpaq
Everything into folder muz7:         x z:\1.zpaq -to z:\muz7\
Extract version K:                   x z:\1.zpaq -to z:\muz7\ -until K
As it was on a given day:            x /bak/1.zpaq -to /new/ -until 2024-06-05
The version marked by a comment:     x /bak/1.zpaq -to /new/ -comment first_copy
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
Extract all *.xls into new archive:  x z:\1.zpaq *.xls -repack onlyxls.zpaq
Single file to stdout                x copia.zpaq 00000015.zfs >z:\15.zfs
)",
    },
    {
        .word = "e",
        .description = "Extract the file(s) in the current folder",
        .text = R"(
CMD   e Extract on current folder
+ :               Shortcut for extracting on Windows with longpath
)",
        .examples = R"(
Extract everything 'here'             e z:\1.zpaq -longpath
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
                  Use the exact same parameters of add(), just use l instead of a.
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
Last version:                        l z:\1.zpaq
All versions:                        l /bak/1.zpaq -all
Version 2:                           l /bak/1.zpaq -until 2
As it was on a given day:            l /bak/1.zpaq -until 2024-06-05
Versions and their comments:         l /bak/1.zpaq -comment
The version marked by a comment:     l /bak/1.zpaq -comment first_copy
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
List the 10 greatest file            l z:\1.zpaq -all -orderby size -desc -n 10
Files added in versions 2 and 3      l /bak/1.zpaq -range 2:3
Files added in last version          l z:\1.zpaq -range ::1
Fixed sized/no header and footer     l z:\1.zpaq -terse
)",
    },
    {
        .word = "i",
        .description = "File (archive) information",
        .text = R"(
CMD   i (info)
+ :               Directly shows the versions into the archive, with size and comments
+ : -comment      Show the comments (if any)
+ : -stat         Count 'weird' files
{ranges}
)",
        .examples = R"(
Show all versions:                   i /bak/1.zpaq
Count 'weird' files too:             i /bak/1.zpaq -stat
Show version 153:                    i z:\1.zpaq -range 153
Show last 5 versions:                i z:\1.zpaq -range ::5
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
List filenames              fzf z:\kajo.zpaq
List filenames/pipe in fzf  fzf z:\kajo.zpaq|fzf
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
Default infos               dump z:\kajo.zpaq
Compression models too      dump /bak/1.zpaq -verbose
Cut filenames               dump z:\kajo.zpaq -verbose -summary
)",
    },
    {
        .word = "collision",
        .description = "Inspect archive for SHA-1 collisions",
        .text = R"(
CMD   collision Inspect for SHA-1 collisions

)",
        .examples = R"(
Inspect file                collision z:\kajo.zpaq
)",
    },
    {
        .word = "t",
        .description = "Test archive integrity",
        .text = R"(
CMD   t (test)
+ :               Check that all block are OK, and the CRC-32s of the individual{blank}
                  files corresponds to what would be generated by actually extracting.
+ : -checksum     With source folders, compare the stored hashes too
+ : -verify       Do a filesystem post-check: STORED CRC==DECOMPRESSED==FROM FILE.
+ : -verify -ssd  Multithread verify (do NOT use on spinning drives)
+ : -find wombi   With -verify find wombi in the stored paths
+ : -replace plu  and replace it with plu
+ : -paranoid     Extract all into -to something, check every file with stored hash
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
Against filesystem, 4 threads:       t z:\1.zpaq -verify -ssd -t4
Against a copy somewhere else:       t 1.zpaq -verify -find /d/ -replace /new/
Really extract, check and delete:    t /bak/1.zpaq -paranoid -to /tmp/empty/
Multiple test (*NIX):                t "/copie/*.zpaq"{blank}
All version SHA-1 collisions:        t z:\1.zpaq -collision -all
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
+ : -output x.txt Put errors in x.txt (alias -out)
)",
        .examples = R"(
Last version:                        v /bak/1.zpaq
Remake path:                         v z:\1.zpaq -find c:\dropbox -replace z:\knb
1st version, multithread:            v z:\1.zpaq -until 1 -ssd
Keep the errors in a file:           v /bak/1.zpaq -output errors.txt
)",
    },
    {
        .word = "p",
        .description = "Paranoid test (slow, a lot of RAM needed)",
        .text = R"(
CMD   p (paranoid test)
+ :               Test the archive (** NOT multipart **) in a very paranoid fashion.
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
Paranoid, use a lot of RAM:          p z:\1.zpaq
Very paranoid, use a lot of RAM:     p z:\1.zpaq -verify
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
Test in RAM (no disk write,M/T)      w z:\1.zpaq -ramdisk -test -checksum -ssd -frugal
Paranoid  max chunksize 1000000000:  w z:\1.zpaq -to z:\muz7\ -paranoid -verify -maxsize 1000000000
)",
    },
    {
        .word = "k",
        .description = "Kill (delete) everything not in the archive (RISKY!)",
        .text = R"(
CMD   k (kill, risky!)
+ :               Kill (delete) all files and directories that aren't in an archive
                  removing excess files
)",
        .examples = R"(
{risk warning}
Create an archive:                   a z:\1.zpaq c:\z
Extract it into a folder:            x z:\1.zpaq c:\z -to z:\knb
Something changes there, and
now you want to turn the folder
back, but not to delete all and
extract again (maybe it's huge):     k z:\1.zpaq c:\z -to z:\knb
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
Merge (consolidate) multipart:       m "p:\test\prova_???" z:\cons.zpaq -verify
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
Trim file IN PLACE (wet run):        trim z:\1.zpaq -kill
Trim file w/verify:                  trim z:\1.zpaq -to d:\small.zpaq -verify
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
Reduce up to version 100:            crop z:\1.zpaq -to d:\2.zpaq -until 100 -kill
Crop in place (NO BACKUP! RISKY!):   crop z:\1.zpaq -until 2 -kill -force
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
Change pass from X to Y:             password z:\x.zpaq z:\y.zpaq -key X -key2 Y
Add password X to NON encrypted:     password z:\nocrypt.zpaq z:\yescrypt.zpaq -key2 X
Remove password X from encrypted:    password z:\crypt.zpaq z:\nocrypt.zpaq -key X
)",
    },
};

}  // namespace

std::span<const Topic> archive_topics() { return kTopics; }

}  // namespace help
