// The help of the managed backups and of the ZFS commands.

#include "cli/help/topic.h"

namespace help {
namespace {

// Each word matches an entry of the command table except zfs, which is a help topic only:
// find_command("zfs") gives null. The texts are raw strings, so backslashes in paths such as
// z:\prova.zpaq stay as typed, each text starts with a line break, and a closing parenthesis
// followed by a double quote would end it early. Names in braces, such as {ranges} or {quotes
// warning}, are handed on unexpanded. Designated initializers must follow the order in which Topic
// declares its members; members left out take their defaults, so the two display switches appear
// just where a topic departs from them.
constexpr Topic kTopics[] = {
    {
        .word = "backup",
        .description = "Backup with hardened multipart",
        .text = R"(
CMD   backup Multipart-managed backup: keeps part size/hash/quickhash
             Hardening backups in 'pieces' (ex. rsync, robocopy etc)
             Use command testbackup to check missing or invalid 'pieces'
+ : -backupxxh3   Store XXH3 instead of default MD5
+ : -index X      Store index (and .pid) files in X folder (for WORM drive)
)",
        .examples = R"(
Use the same parameters as add       backup z:\prova.zpaq *.txt -key wombi
Store XXH3 (instead of MD5)          backup z:\prova.zpaq *.txt -backupxxh3
Write index in c:\temp               backup z:\prova.zpaq c:\nz -index c:\temp
)",
    },
    {
        .word = "testbackup",
        .description = "Multipart hardening",
        .text = R"(
CMD   testbackup  Check multipart-managed backup
+ : -to something Path to .zpaq chunks (if different)
+ : -verify       Read from filesystem and recompute hashes
+ : -ssd          Multithread (for SSDs, do NOT use on spinning drives)
+ : -paranoid     Compare index vs chunks (require password if encrypted)
+ : -verbose      Show more details
+ : -find         Find a text in the paths of the chunks
+ : -replace      and replace it with this one
+ : -checktxt f1  Load md5sum-like textfile to compare against index
{ranges}
+ : -index X      Get index (and .pid) files in X folder (for WORM drive)
)",
        .examples = R"(
Quick check local backup             testbackup foo.zpaq
Full check local backup              testbackup foo.zpaq -verify
Compare the index with the chunks    testbackup foo.zpaq -paranoid
Quick check of the copy on a NAS     testbackup foo.zpaq -to /mnt/nas
Full check of the copy on a NAS      testbackup foo.zpaq -to /mnt/nas -verify
Same, multithread                    testbackup foo.zpaq -to /mnt/nas -verify -ssd
Check from chunk 10 until last       testbackup foo.zpaq -range 10: -verify
Test with index in c:\temp           testbackup z:\prova.zpaq -index c:\temp -paranoid
)",
    },
    {
        .word = "consolidatebackup",
        .description = "Consolidate multipart backup",
        .text = R"(
CMD consolidatebackup  Merge multipart-managed backup in one
                       or convert a standard .zpaq to backup
+ : -to something New backup file
)",
        .examples = R"(
Convert archive to backup            consolidatebackup z:\foo.zpaq -to k:\newbackup -key wombi
)",
    },
    {
        .word = "zfs",
        .description = "Bunch of zfs-specific commands",
        .text = R"(
On UNIX you get some zfs-specific commands

--- Enumerate / delete snapshots / sizeof
zfslist
zfspurge
zfssize
--- Freezing snapshot inside archive
zfsadd
--- Make / restore zfs backups inside zpaq
zfsbackup
zfsreceive
zfsrestore
--- Make / restore zfs backups of proxmox VM
zfsproxbackup
zfsproxrestore
)",
        .examples = R"(
Ask extensive help, example kelvarium h zfsadd       kelvarium h zfslist
)",
        .has_examples_heading = false,
    },
    {
        .word = "zfslist",
        .description = "List zfs' snapshots with wildcard",
        .text = R"(
CMD   zfslist     Show (/filtering) existing zfs snapshot
+ : -script pi.sh Write a script-ready on pi.sh (alias -out)
)",
        .examples = R"(
{quotes warning}
zfslist  "tank/d@"
zfslist  "*"
zfslist  "*" "syncoid"
zfslist  "*" "10d" -script wombi.sh
)",
        .hides_examples_in_other_modes = true,
    },
    {
        .word = "zfspurge",
        .description = "Purge snapshots with wildcards",
        .text = R"(
CMD   zfspurge    Destroy selected zfs snapshot (works like zfslist)
+ : -script pi.sh Write a script-ready on pi.sh (alias -out)
)",
        .examples = R"(
{quotes warning}
zfspurge "tank/d@2021" "--60d"
zfspurge "*" "*"
zfspurge "tank" "--7d"
zfspurge "tank" "--7d" -script mygoodscript.sh
)",
    },
    {
        .word = "zfssize",
        .description = "List zfs' SIZE of snapshots with wildcard",
        .text = R"(
CMD   zfssize     Show (/filtering) the SIZE of existing zfs snapshot
)",
        .examples = R"(
{quotes warning}
zfssize  "tank/d@"
zfssize  "*"
zfssize  "*" "syncoid"
zfssize  "*" "10d" -script wombi.sh
)",
        .hides_examples_in_other_modes = true,
    },
    {
        .word = "zfsadd",
        .description = "Freeze zfs' snapshots inside the archive",
        .text = R"(
CMD   zfsadd      Freeze a selection of snapshots into an archive
                  Optional subfolder as 3rd parameter
+ : -script pi.sh Write a script-ready on pi.sh (alias -out)
+ : -force        Do the freezing (wet run)
)",
        .examples = R"(
{quotes warning}
zfsadd /tmp/kong.zpaq "tank/d@2021" "--60d"
zfsadd /tmp/kong.zpaq "tank/d@2021" "--60d" "scanner"
zfsadd /tmp/kong.zpaq "tank/d@2021" "--60d" "scanner" -force
zfsadd /tmp/kong.zpaq "tank/d@2021" "--60d" "scanner" -script ./dothejob.sh
)",
    },
    {
        .word = "zfsbackup",
        .description = "Backup of zfs' streams",
        .text = R"(
CMD   zfsbackup   Backup w/incremental zfs snapshots for long-term storage
+ :               Usually root privileges required
+ :               Only the dataset itself: each child dataset needs its own archive
+ :               A pool or a dataset one level below it (tank/d), never deeper
+ : -snapshot kj  Make 'snapname' to kj (default: kelvarium)
+ :               A second archive of one dataset needs a mark of its own
)",
        .examples = R"(
Update tank/d backup,retain snapshot zfsbackup /tmp/incr.zpaq tank/d
Update tank/d backup,delete snapshot zfsbackup /tmp/incr.zpaq tank/d -kill
Store a hashdeep list too            zfsbackup /tmp/incr.zpaq tank/d -hashdeep
Second archive, snapmark 'mycopy'    zfsbackup /usb2/incr.zpaq tank/d -snapshot mycopy
)",
    },
    {
        .word = "zfsreceive",
        .description = "Restore (with zfs) from zpaq archive",
        .text = R"(
CMD   zfsreceive  Prepare a script for restoring from zpaq archive
+ : -snapshot kj  Make 'snapname' to kj (default: quobel)
)",
        .examples = R"(
Rebuild rpool/restored from archive  zfsreceive /tmp/ordinato.zpaq rpool/restored -script myscript.sh
)",
    },
    {
        .word = "zfsrestore",
        .description = "Restore from extracted .zfs stream",
        .text = R"(
CMD   zfsrestore  Prepare a script for restoring from EXTRACTED .zfs backup files
+ : -snapshot kj  Make 'snapname' to kj (default: quobel)
)",
        .examples = R"(
Restore *.zfs into /rez to rpool/rk  zfsrestore /rez rpool/rk -script myscript.sh
Same, with snapmark 'mycopy'         zfsrestore /rez rpool/rk -script myscript.sh -snapshot mycopy
)",
    },
    {
        .word = "zfsproxbackup",
        .description = "Backup of proxmox on zfs",
        .text = R"(
CMD   zfsproxbackup
                  Archiving proxmox backups (from zfs local storage)
                  Getting VM disks from /var/lib/vz
+ : -force        Destroy temporary snapshot (before backup)
+ : -kill         Remove snapshot (after backup)
+ : -all          Get all VM
+ : -not          Do not backup (exclude)
+ : -snapshot kj  Make 'snapname' to kj (default: quobelproxmox)
)",
        .examples = R"(
Backup/encrypt w/key 'wombi' VM 200  zfsproxbackup /bak/200.zpaq 200 -force -kill -key wombi
Backup 2 VMs: 200 and 300            zfsproxbackup /bak/200_300.zpaq 200 300
Backup all VMs                       zfsproxbackup /bak/all.zpaq -all -kill
Backup all EXCEPT 200 and 300        zfsproxbackup /bak/part.zpaq -all -not 200 -not 300 -force -kill
)",
    },
    {
        .word = "zfsproxrestore",
        .description = "Restore of proxmox on zfs",
        .text = R"(
CMD   zfsproxrestore
                  Restore proxmox backups (on local storage)
                  into /var/lib/vz and /etc/pve/qemu-server
                  Without files selection restore everything
                  Files can be a sequence of WMIDs (ex. 200 300)
                  A running VM is refused: stop it first (qm stop 200)
+ : -kill         Remove snapshot (after backup)
+ : -not          Do not restore (exclude)
)",
        .examples = R"(
Restore all VMs                      zfsproxrestore /backup/allvm.zpaq
Restore 2 VMs: 200 and 300           zfsproxrestore /backup/allvm.zpaq 200 300
Restore all VMs, except 200          zfsproxrestore /backup/allvm.zpaq -not 200 -kill
)",
    },
};

}  // namespace

// The span refers to the static array without copying it, so it stays valid for the whole run, and
// its length comes from the array type: a topic added above is included with no count to update.
// Topics are handed over in the order they are written. The array sits in an unnamed namespace,
// which is why the archive topics can have a kTopics of their own without a clash at link time;
// this function is the only way to reach the array from outside.
std::span<const Topic> backup_topics() { return kTopics; }

}  // namespace help
