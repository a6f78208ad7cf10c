// The ZFS commands, on a pool that exists only inside the test: see support/zfs/with-pool.

#include "foundation/filesystem.h"
#include "support/sandbox.h"

namespace {

using testing::HasSubstr;

// Every command of a story must succeed, and is traced for the case that one does not.
constexpr char kStoryTools[] = R"sh(
set -euxo pipefail
# exits STATUS ARGUMENTS: runs the program, which must end with that status. `said TEXT` then looks into its output.
exits() {
  local status=0
  rm -f log
  "$K" "${@:2}" -output log >screen || status=$?
  [ "$status" = "$1" ] || { cat log; return 1; }
}
said() { grep -qF -- "$1" log || { cat log; return 1; }; }
unsaid() { ! grep -qF -- "$1" log || { cat log; return 1; }; }
same() { [ "$1" = "$2" ]; }
snapshots() { zfs list -H -t snapshot -o name | paste -sd,; }
stored() { "$K" fzf "$1" | tr -d '\r' | paste -sd,; }
# Whether process PID has ended, though no one may have reaped it yet.
ended() { [ ! -e /proc/$1 ] || [ "$(cut -d' ' -f3 /proc/$1/stat 2>/dev/null)" = Z ]; }
)sh";

// Turns each test into one shell script, in which the first unexpected result ends the test. Where
// a pool cannot be made, the tests are skipped instead of failing.
class Zfs : public Sandbox {
 protected:
  void SetUp() override {
    if (!fileexists("/sbin/zfs-fuse")) GTEST_SKIP() << "zfs-fuse is not installed";
    // Tries the namespaces with a command that does nothing, then opens /dev/fuse for reading and
    // writing in the shell itself. As ":" does nothing either, the status tells just whether the
    // namespaces could be made and the device could be opened.
    if (shell("unshare --mount --pid --fork --mount-proc true && : <>/dev/fuse").status != 0)
      GTEST_SKIP() << "a pool needs root, namespaces and /dev/fuse";
  }

  Outcome story(const std::string& script) const {
    // The tools go in front of the script, so set -e covers every step behind them. exits catches
    // the program's status with ||, as an expected failure would otherwise end the story, and then
    // compares it. It removes the old log first, so said and unsaid look at the output of the
    // latest exits alone.
    write_file("story", kStoryTools + script);
    return shell(R"("$TESTS/support/zfs/with-pool" story)");
  }
};

// Selection goes by the start of the full name and heeds upper and lower case: SRV/D@ and DAY find
// nothing and give 1. 'srv/d@day ' with its blank picks "srv/d@day two" and spares srv/d@day. A
// purge itself destroys nothing: it writes a script, and the snapshot is still listed until that
// script runs.
TEST_F(Zfs, ListsAndPurgesOnlyTheSelectedSnapshots) {
  // The link in /tmp leads to a file whose content must stay as it is, so no command may write
  // through a name that it finds there. The suffix -60d, one dash short, must be refused without a
  // script, since ignoring it would select every snapshot of srv/d. On srv/e the names "t" and "t
  // " look alike in a padded listing, so even -force must not act on them.
  EXPECT_THAT(story(R"sh(
for name in srv@day srv/d@day 'srv/d@day two' srv/d@a--7d srv/d@a--60d; do zfs snapshot "$name"; done
echo precious >victim
ln -s "$PWD/victim" /tmp/exec_zfs.sh

exits 0 zfslist srv/d@ -script names
zfs list -H -t snapshot -o name | grep ^srv/d@ | diff - names
exits 1 zfslist SRV/D@
exits 0 zfssize '*' two
grep -E '^ +[0-9.]+K? - srv/d@day two$' screen
exits 1 zfslist srv DAY
exits 1 zfslist a b c
ZFS_FAIL=list exits 2 zfslist '*'
same "$(cat victim) $(ls /tmp)" 'precious exec_zfs.sh'

exits 0 zfspurge 'srv/d@day ' -script p.sh
same "$(stat -c %a p.sh)" 700
zfs list 'srv/d@day two'
sh p.sh
exits 0 zfspurge srv/d --7d -script p.sh
same "$(cat p.sh)" 'zfs destroy srv/d@a--7d'
exits 0 zfspurge srv/d -script p.sh --7d
sh p.sh
same "$(snapshots)" srv@day,srv/d@day,srv/d@a--60d
exits 2 zfspurge srv/d -60d -script everything.sh
test ! -e everything.sh

# The listing's padding hides a blank at the end of a name, so a name that two lines give is neither's.
zfs create srv/e
zfs snapshot srv/e@t
head -c 1M /dev/urandom >/srv/e/big
zfs snapshot 'srv/e@t '
for command in zfspurge 'zfsadd e.zpaq'; do
  exits 2 $command srv/e -script e.sh -force
  said 30816
done
test ! -e e.sh && test ! -e e.zpaq
)sh"),
              ExitsWith(0));
}

TEST_F(Zfs, AChainOfStreamsRestoresTheDataset) {
  // Incompressible data of which the second backup finds another copy, and which the third finds
  // deleted, so that each of the three streams carries a different kind of change.
  write_file("first", random_content(300'000));
  // The archive's name holds a blank and $x, and the folder of the streams holds $(touch X). A
  // generated script that left such a name unquoted would miss the file or create X, and the story
  // ends if X exists. With the second of three streams removed, the restore must refuse before it
  // writes a script, as a later stream cannot be received without the one it builds on.
  EXPECT_THAT(story(R"sh(
cp first /srv/d/
exits 0 zfsbackup 'z $x.zpaq' srv/d
head -c 8M /dev/zero | tr '\0' x >/srv/d/repeated
cp first /srv/d/again
exits 0 zfsbackup 'z $x.zpaq' srv/d
rm /srv/d/first
exits 0 zfsbackup 'z $x.zpaq' srv/d
same "$(stored 'z $x.zpaq')" 00000001.zfs,00000002.zfs,00000003.zfs

exits 0 zfsreceive 'z $x.zpaq' srv/r -script r.sh
sh -e r.sh
diff -r -x .zfs /srv/d /srv/r
zfs list srv/r@quobel00000003

streams='a $(touch X)'
exits 0 x 'z $x.zpaq' -to "$streams/" -space
exits 0 zfsrestore "$streams" srv/s -script s.sh
grep -q '^53515: The script is' log
sh -e s.sh >shown
grep -F 'Part 2 of 3 : cat | zfs receive a $(touch X)/00000002.zfs' shown
diff -r -x .zfs /srv/d /srv/s
test ! -e X

rm "$streams/00000002.zfs"
exits 2 zfsrestore "$streams" srv/s -script gap.sh
said 53085
test ! -e gap.sh
)sh"),
              ExitsWith(0));
}

// Two archives take turns on one dataset, each with a mark of its own, so that neither builds on
// or destroys a snapshot of the other. With -kill just the newest snapshot of each chain is left
// after ten runs: kelvarium00000010 and NAME00000010. The second archive is refused until it is
// given its mark, and that refusal must not advise destroying anything.
TEST_F(Zfs, ArchivesOfOneDatasetKeepChainsOfTheirOwn) {
  EXPECT_THAT(story(R"sh(
# restores ARCHIVE DATASET STATE...: receives the chain one stream at a time, each equal to its state.
restores() {
  local k=0 state
  exits 0 zfsreceive "$1" "$2" -script r.sh
  for state in "${@:3}"; do
    k=$((k + 1))
    sed -n "$((2 * k - 1)),$((2 * k))p" r.sh | sh -e
    diff -r -x .zfs "$state" "/$2"
  done
}
mkdir states
for run in $(seq 10); do
  echo "one $run" >/srv/d/one$run
  [ $run != 4 ] || rm /srv/d/one1
  exits 0 zfsbackup usb1/d.zpaq srv/d -kill
  cp -a /srv/d states/one$run
  echo "two $run" >/srv/d/two$run
  if [ $run = 1 ]; then
    exits 2 zfsbackup usb2/d.zpaq srv/d -kill
    said '53529: Give this archive a mark of its own: zfsbackup usb2/d.zpaq srv/d -snapshot NAME'
    unsaid 'destroy'
  fi
  exits 0 zfsbackup usb2/d.zpaq srv/d -kill -snapshot NAME
  cp -a /srv/d states/two$run
done
same "$(snapshots)" srv/d@kelvarium00000010,srv/d@NAME00000010
restores usb1/d.zpaq srv/r1 states/one{1..10}
restores usb2/d.zpaq srv/r2 states/two{1..10}
cp usb2/d.zpaq before
# A run given the mark of another chain names no snapshot of that chain, even to destroy one that a run left unsure.
touch usb2/d.zpaq.00000010.unconfirmed
exits 2 zfsbackup usb2/d.zpaq srv/d -kill
said '53540: 00000010.zfs was sent from srv/d@NAME00000010: zfsbackup usb2/d.zpaq srv/d -snapshot NAME'
unsaid kelvarium00000010
rm usb2/d.zpaq.00000010.unconfirmed
exits 2 zfsbackup usb1/d.zpaq srv/d -snapshot NAME
said 'zfsbackup usb1/d.zpaq srv/d -snapshot kelvarium'
cmp before usb2/d.zpaq
zfs create srv/e
exits 2 zfsbackup usb2/d.zpaq srv/e
said 'zfsbackup usb2/d.zpaq srv/d -snapshot NAME'

# Its guid finds the latest snapshot under another name, which goes back while no other snapshot has taken its name.
zfs rename srv/d@kelvarium00000010 srv/d@mine
exits 2 zfsbackup usb1/d.zpaq srv/d -kill
said '53541: 00000010.zfs was sent from srv/d@mine, under its name now: zfs rename srv/d@mine srv/d@kelvarium00000010'
zfs snapshot srv/d@kelvarium00000010
exits 2 zfsbackup usb1/d.zpaq srv/d -kill
said 53532
unsaid 53541
zfs destroy srv/d@kelvarium00000010
zfs rename srv/d@mine srv/d@kelvarium00000010

# A chain that another took the name of its snapshot from goes on no more, and says so.
zfs destroy srv/d@kelvarium00000010
zfs snapshot srv/d@kelvarium00000010
cp usb1/d.zpaq before
exits 2 zfsbackup usb1/d.zpaq srv/d -kill
said "53532: srv/d@kelvarium00000010 is not the snapshot that 00000010.zfs was sent from: its guid is $(zfs get -Hp -o value guid srv/d@kelvarium00000010)"
said '53534: No snapshot that this chain can go on from is left on srv/d'
cmp before usb1/d.zpaq

# Without -kill, it goes on from the latest snapshot that is left, as it says; a user's own snapshot is no link.
exits 0 zfsbackup usb3/d.zpaq srv/d -snapshot u3
echo 3 >/srv/d/three
exits 0 zfsbackup usb3/d.zpaq srv/d -snapshot u3
zfs snapshot srv/d@u3_before_upgrade
zfs rename srv/d@u300000002 srv/d@u3_renamed
exits 2 zfsbackup usb3/d.zpaq srv/d -snapshot u3
said '53051: Cannot find the expected snapshot |srv/d@u300000002|'
said '53541: 00000002.zfs was sent from srv/d@u3_renamed, under its name now'
said '53533: kelvarium crop usb3/d.zpaq -until 1 -kill -force, then run again'
echo cropplease | exits 0 crop usb3/d.zpaq -until 1 -kill -force
exits 0 zfsbackup usb3/d.zpaq srv/d -snapshot u3
restores usb3/d.zpaq srv/r3 /srv/d/.zfs/snapshot/u300000001 /srv/d/.zfs/snapshot/u300000002
)sh"),
              ExitsWith(0));
}

// The datasets differ by one more character (d2), by case (D), or by what stands in front (x/d,
// other/srv/d). A comparison of just the start or the end of a name would mix them up. srv/x/d
// even gets snapshots with the names that the chain of srv/d will use next: 2 in the first run and
// 3 in the second.
TEST_F(Zfs, DatasetsAreKnownByTheirWholeNames) {
  // A received copy keeps the guid of its snapshot, which lets srv/d2_old pass for the renamed
  // srv/d2. The archive's latest stream then points to the copy, whether the old dataset has no
  // such snapshot or one of the same name with another guid. The run must name the right dataset
  // and refuse the wrong one, after which the chain goes on under the new name.
  EXPECT_THAT(story(R"sh(
for dataset in d2 D x/d; do zfs create -p srv/$dataset; done
for dataset in d d2 D x/d; do echo $dataset >/srv/$dataset/name; done
for run in 1 2; do
  for dataset in d2 D d; do
    exits 0 zfsbackup $dataset.zpaq srv/$dataset
    unsaid 53535
  done
  zfs create -p srv/other/srv
  [ $run = 2 ] || zfs send -R srv/d@kelvarium00000001 | zfs receive srv/other/srv/d
  zfs snapshot srv/x/d@kelvarium0000000$((run + 1))
done
exits 0 zfsbackup x.zpaq srv/x
# The advice for a child dataset names a command that takes it, also where zfsbackup would not.
said '53535: srv/x/d is a dataset of its own, which this backup does not include: kelvarium a NEW.zpaq /srv/x/d/'
exits 2 zfsbackup e.zpaq srv/x/d
exits 0 a e.zpaq /srv/x/d/
exits 0 zfsbackup pool.zpaq srv -snapshot p
said '53535: srv/d is a dataset of its own, which this backup does not include: kelvarium zfsbackup NEW.zpaq srv/d'
for dataset in d d2 D x/d other/srv/d; do
  exits 0 zfslist srv/$dataset@ -script listed
  zfs list -H -t snapshot -o name | grep "^srv/$dataset@" | diff - listed
done
exits 0 zfsadd z.zpaq srv/d@kel -script add.sh
same "$(cut -d' ' -f4 add.sh | paste -sd,)" \
  /srv/d/.zfs/snapshot/kelvarium00000001/,/srv/d/.zfs/snapshot/kelvarium00000002/
exits 1 zfslist srv/d@Kel

# A renamed dataset's chain goes on under its new name, which its snapshot's guid finds. Here a copy stands for it,
# as zfs-fuse renames no dataset.
zfs send -R srv/d2@kelvarium00000002 | zfs receive srv/d2_old
zfs destroy srv/d2@kelvarium00000001 && zfs destroy srv/d2@kelvarium00000002
exits 2 zfsbackup d2.zpaq srv/d2
said '53538: 00000002.zfs was sent from srv/d2_old@kelvarium00000002, so its dataset is srv/d2_old now'
unsaid 'this is good'
unsaid 53527
# Also once a chain of another archive has taken the names on the dataset of the old name.
for run in 1 2; do exits 0 zfsbackup new.zpaq srv/d2; done
exits 2 zfsbackup d2.zpaq srv/d2
said '53532: srv/d2@kelvarium00000002 is not the snapshot that 00000002.zfs was sent from'
said '53538: 00000002.zfs was sent from srv/d2_old@kelvarium00000002, so its dataset is srv/d2_old now'
exits 0 zfsbackup d2.zpaq srv/d2_old
exits 0 zfsreceive d2.zpaq srv/r -script r.sh
sh -e r.sh
diff -r -x .zfs /srv/d2_old /srv/r
)sh"),
              ExitsWith(0));
}

// The mark bk2 ends in a digit on purpose: the third snapshot is bk200000003, which is bk2
// followed by 00000003. Reading the number as all the digits at the end would give 200000003.
TEST_F(Zfs, KillKeepsOnlyTheNewestSnapshot) {
  // A run with -hashdeep changes the dataset's snapdir setting for a while, so value and source
  // are both compared afterwards: a default must not come back as a local setting, nor a received
  // one as a local one. If destroying the old snapshot fails, the run ends with 2, yet its stream
  // counts, and the next run continues from it.
  EXPECT_THAT(story(R"sh(
for run in 1 2 3; do
  echo $run >/srv/d/file$run
  exits 0 zfsbackup z.zpaq srv/d -snapshot bk2 -kill -hashdeep
  same "$(zfs get -H -o value,source snapdir srv/d)" "$(printf 'hidden\tdefault')"
done
same "$(snapshots)" srv/d@bk200000003
same "$(ls /tmp | paste -sd,)" hasho_srv_d_bk200000002.txt,hasho_srv_d_bk200000003.txt
"$K" x z.zpaq /tmp/hasho_srv_d_bk200000001.txt -stdout | grep "$(md5sum </srv/d/file1 | cut -c1-32)"
exits 0 zfsreceive z.zpaq srv/r -script r.sh
sh -e r.sh
diff -r -x .zfs /srv/d /srv/r

# A stream is good even if its predecessor's snapshot cannot be destroyed.
ZFS_FAIL=destroy exits 2 zfsbackup z.zpaq srv/d -snapshot bk2 -kill
unsaid 53527
exits 0 zfsbackup z.zpaq srv/d -snapshot bk2

# A replica's setting comes back as the one it received.
zfs set snapdir=visible srv/d
zfs send -R srv/d@bk200000004 | zfs receive srv/e
exits 0 zfsbackup e.zpaq srv/e -hashdeep
same "$(zfs get -H -o value,source snapdir srv/e)" "$(printf 'visible\treceived')"
)sh"),
              ExitsWith(0));
}

// ZFS_FAIL names the zfs command that is made to fail. A failed first backup must leave no
// archive, and a failed later one must leave the archive byte for byte as it was, since a partial
// stream would break the chain for all that follow.
TEST_F(Zfs, AFailedSendLeavesNoStream) {
  write_file("data", random_content(300'000));
  // An unmatched pattern stays as it is in the shell, so echo printing 'z.zpaq*' means that no
  // file of that name was left. The snapshot of a failed send does stay: the next run refuses
  // until it is destroyed. On the file system of 1 MB the first backup fits, but 2 MB of random
  // bytes cannot, which makes the add fail instead of the send.
  EXPECT_THAT(story(R"sh(
cp data /srv/d/one
unmatched='53527: No stored version matches the snapshot srv/d@kelvarium0000000'
zfs set snapdir=visible srv/d
ZFS_FAIL=send exits 2 zfsbackup z.zpaq srv/d -hashdeep
same "$(zfs get -H -o value,source snapdir srv/d)" "$(printf 'visible\tlocal')"
said 53059
said "${unmatched}1: destroy it"
same "$(echo z.zpaq*)" 'z.zpaq*'
exits 2 zfsbackup z.zpaq srv/d
said 53022
said '53529: Give this archive a mark of its own: zfsbackup z.zpaq srv/d -snapshot NAME'
unsaid 53527
zfs destroy srv/d@kelvarium00000001

exits 0 zfsbackup z.zpaq srv/d
cp z.zpaq before
cp data /srv/d/two
for failing in snapshot send; do
  ZFS_FAIL=$failing exits 2 zfsbackup z.zpaq srv/d -kill
  said 53190
  cmp z.zpaq before
done
said "${unmatched}2"
same "$(snapshots)" srv/d@kelvarium00000001,srv/d@kelvarium00000002
exits 2 zfsbackup z.zpaq srv/d
said 53075
said "${unmatched}2"
said '53543: Unless a copy of this archive holds 00000002.zfs: then this one is behind it'

# On a full disk the add fails, and what it wrote goes too.
mkdir full
mount -t tmpfs -o size=1M none full
exits 0 zfsbackup full/z.zpaq srv/d -snapshot f
cp full/z.zpaq full_before
head -c 2M /dev/urandom >/srv/d/big
exits 2 zfsbackup full/z.zpaq srv/d -snapshot f
said 53190
cmp full/z.zpaq full_before
)sh"),
              ExitsWith(0));
}

// Each of TERM, HUP and INT is sent while the send script waits, first with a script that heeds
// signals and then with one that ignores them, which makes six rounds. Ignored signals stay
// ignored across exec, so in the second half the program needs another way to end the script.
TEST_F(Zfs, AnInterruptEndsTheScriptOfABackup) {
  write_file("data", random_content(300'000));
  // exec keeps the process id, so the number written to midway is that of the sleep itself. A
  // shell without job control starts background commands with INT ignored, hence the env call that
  // resets it. After the stop the status is 1, the archive is unchanged and snapdir is visible
  // again. The snapshot remains, so the next run refuses until it is destroyed, which also
  // prepares the next round.
  EXPECT_THAT(story(R"sh(
exits 0 zfsbackup z.zpaq srv/d
cp z.zpaq before
cp data /srv/d/
unmatched='53527: No stored version matches the snapshot srv/d@kelvarium00000002: destroy it'
zfs set snapdir=visible srv/d
# The send's script becomes a wait that outlasts every bound here, one that also ignores the signals; midway holds its
# process id. The add of the stream may end as a stop at any moment does: see NoCommandOutlivesAStoppedRun.
for midway in 'echo $$ >midway; exec sleep 600' "trap '' INT HUP TERM; echo \$\$ >midway; exec sleep 600"; do
for signal in TERM HUP INT; do
  rm -f midway
  ZFS_SEND_MIDWAY=$midway TSAN_OPTIONS+=:report_thread_leaks=0 env --default-signal=INT "$K" zfsbackup z.zpaq srv/d \
    -hashdeep -output log >screen &
  run=$!
  wait_for $run 'the send midway' test -s midway
  script=$(<midway)
  start=$SECONDS
  kill -$signal $run
  wait_for $script 'the end of the send script' ended $script
  status=0
  wait $run || status=$?
  same $status 1
  ((SECONDS - start < 10))
  cmp z.zpaq before
  said "$unmatched"
  same "$(zfs get -H -o value snapdir srv/d)" visible

  exits 2 zfsbackup z.zpaq srv/d
  said 53075
  said "$unmatched"
  zfs destroy srv/d@kelvarium00000002
done
done
exits 0 zfsbackup z.zpaq srv/d
)sh"),
              ExitsWith(0));
}

// Stopped at each command that it runs, as `kill` and a script started with `&` stop it, a run leaves no process.
TEST_F(Zfs, NoCommandOutlivesAStoppedRun) {
  // Opening the pipe for reading and writing keeps the open from blocking and the read from
  // meeting an end of file. The read returns once the slowed command has announced itself, so the
  // signal arrives during that very step. The program has 5 seconds to end, and its helpers 2 more
  // to vanish. KILL cannot be caught, so there the clean-up falls to the keeper process or to the
  // next run, which is why each round goes on with a normal run and looks at what that one finds
  // and repairs.
  EXPECT_THAT(story(R"sh(
zfs create -o mountpoint=/var/lib/vz srv/vz
conf=/etc/pve/qemu-server
mkdir -p $conf /var/lib/vz/images/200
echo 'name: 200' >$conf/200.conf
echo disk >/var/lib/vz/images/200/vm-200-disk-0.raw
mkfifo /run/slow
exec 5<>/run/slow
fresh() {
  for snapshot in $(zfs list -H -t snapshot -o name); do zfs destroy "$snapshot"; done
  rm -f z.zpaq a.zpaq v.zpaq
}
# stop SIGNAL COMMAND ARGUMENTS: the program, slowed down at that zfs command, is sent the signal there, and ends
# within seconds. A signal keeper-SIGNAL goes to the keeper of the command, which bears the program's name.
# The add of a stream takes the signal at any moment of its own, as the end of its input may come first, and so may
# end while a thread that has finished is still to be joined, which the thread checker would take for a leak.
stop() {
  ZFS_SLOW=$2 TSAN_OPTIONS+=:report_thread_leaks=0 "$K" "${@:3}" >screen 2>&1 &
  local run=$! signal=${1#keeper-}
  read -t 30 -r <&5
  local start=$SECONDS
  if [[ $1 == keeper-* ]]; then kill -"$signal" $(pgrep -P $run); else kill -"$signal" $run; fi
  wait $run || true
  local ended=$SECONDS
  ((ended - start < 5))
  while pgrep -l -x 'zfs|sh|sleep' || pgrep -l -x kelvarium; do
    ((SECONDS - ended < 2))
    sleep 0.05
  done
}
fresh
exits 0 zfsbackup z.zpaq srv/d
ZFS_SLOW=send "$K" zfsbackup z.zpaq srv/d >screen 2>&1 &
read -t 30 -r <&5
exits 2 zfsbackup z.zpaq srv/d
said "54782: Process $! (/run/bin/kelvarium zfsbackup z.zpaq srv/d) works on z.zpaq, and holds <<z.zpaq.lock>>"
kill -KILL $!
wait $! || true
for signal in TERM INT KILL keeper-TERM; do
  fresh
  stop $signal list zfsbackup z.zpaq srv/d
  for step in snapshot send; do
    fresh
    exits 0 zfsbackup z.zpaq srv/d
    stop $signal $step zfsbackup z.zpaq srv/d
  done
  fresh
  exits 0 zfsbackup z.zpaq srv/d -kill
  stop $signal destroy zfsbackup z.zpaq srv/d -kill
  exits 0 zfsbackup z.zpaq srv/d -kill
  said '53813: srv/d@kelvarium00000001 was left by a run that stopped before it destroyed it'
  fresh
  zfs set snapdir=visible srv/d
  exits 0 zfsbackup z.zpaq srv/d -hashdeep
  stop $signal send zfsbackup z.zpaq srv/d -hashdeep
  zfs destroy srv/d@kelvarium00000002
  exits 0 zfsbackup z.zpaq srv/d -hashdeep
  said '53771: Removing /tmp/hasho_srv_d_kelvarium00000002.txt, which a stopped run left'
  # The user's setting is back, whether the stopped run or this one put it back, and nothing records it any more.
  same "$(zfs get -H -o value,source snapdir srv/d)" "$(printf 'visible\tlocal')"
  rm /tmp/hasho_*
  ! ls /tmp/snapdir_*
  zfs inherit snapdir srv/d
  for step in list snapshot destroy; do
    fresh
    stop $signal "$step" zfsproxbackup v.zpaq 200 -kill
  done
  # The base stays, under its own name, and the next run goes on from it.
  for step in snapshot diff 'rename srv/d@quobel_base' 'rename srv/d@quobel_diff' 'destroy srv/d@quobel_base_old'; do
    fresh
    zfs snapshot srv/d@quobel_base
    date >>/srv/d/file
    printf 'M\tF\t/srv/d/file\n' >diff
    ZFS_DIFF=$PWD/diff stop $signal "$step" a a.zpaq /srv/d -dataset srv/d
    if [ "$signal $step" = 'KILL rename srv/d@quobel_diff' ]; then
      # Killed between the renames, it could not put the base back; the next run says where it is.
      ZFS_DIFF=$PWD/diff exits 2 a a.zpaq /srv/d -dataset srv/d
      said '63149: The base snapshot is srv/d@quobel_base_old now: rename it to srv/d@quobel_base'
      zfs rename srv/d@quobel_base_old srv/d@quobel_base
    fi
    [[ ,$(snapshots), == *,srv/d@quobel_base,* ]]
    ZFS_DIFF=$PWD/diff exits 0 a a.zpaq /srv/d -dataset srv/d
  done
done
)sh"),
              ExitsWith(0));
}

// A run that writes a chain holds its archive's lock throughout; a second run on that archive, whichever of these
// commands, refuses at once and names the first one's process, however many scripts earlier runs left. The first then
// ends as it would alone, and the chain restores every state.
TEST_F(Zfs, ARunThatWritesAChainKeepsTheOthersOut) {
  EXPECT_THAT(story(R"sh(
zfs create -o mountpoint=/var/lib/vz srv/vz
mkdir -p /etc/pve/qemu-server /var/lib/vz/images/200
echo 'name: 200' >/etc/pve/qemu-server/200.conf
mkfifo /run/slow /run/go
exec 5<>/run/slow
zfs snapshot srv/d@quobel_base
printf 'M\tF\t/srv/d/file\n' >diff
mkdir states
exits 0 zfsbackup z.zpaq srv/d
cp -a /srv/d states/1
# held LEFTOVERS COMMAND FIRST...: runs FIRST, held at that zfs command while earlier runs' scripts lie in /tmp.
held() {
  rm -f /tmp/*_zfs_srv_d_*.sh
  for ((n = 1; n <= $1; n++)); do printf 'exit 1
' >"$(printf /tmp/backup_zfs_srv_d_%05d.sh $n)"; done
  date >>/srv/d/file
  ZFS_HOLD=$2 ZFS_DIFF=$PWD/diff "$K" "${@:3}" -output first.log >/dev/null &
  local first=$!
  read -t 30 -r <&5
  for second in 'zfsbackup z.zpaq srv/d' 'zfsbackup z.zpaq srv/d -hashdeep -kill' 'a z.zpaq /srv/d -dataset srv/d' \
      'zfsproxbackup z.zpaq 200'; do
    exits 2 $second
    said "54782: Process $first (/run/bin/kelvarium ${*:3} -output first.log) works on z.zpaq, and holds <<z.zpaq.lock>>"
  done
  echo go >/run/go
  wait $first
  ! grep -F 54768 first.log
}
for leftovers in 0 1 10; do
  held $leftovers send zfsbackup z.zpaq srv/d
  cp -a /srv/d states/$(ls states | wc -l | xargs expr 1 +)
done
held 0 snapshot zfsbackup z.zpaq srv/d
cp -a /srv/d states/5
held 0 destroy zfsbackup z.zpaq srv/d -kill
cp -a /srv/d states/6
held 0 diff a z.zpaq /srv/d -dataset srv/d
held 0 snapshot zfsproxbackup z.zpaq 200
same "$(ls /tmp | grep -v hasho)" newbackup_zfs_srv_d.sh  # the run with -kill removed its own
same "$(ls | grep -c lock)" 0

exits 0 zfsreceive z.zpaq srv/r -script r.sh
for state in 1 2 3 4 5 6; do
  sed -n "$((2 * state - 1)),$((2 * state))p" r.sh | sh -e
  diff -r -x .zfs states/$state /srv/r
done

# Killed before it could destroy its snapshot, a run with -kill has recorded it for the next run.
zfs destroy srv/vz@quobelproxmox
ZFS_HOLD=snapshot "$K" zfsproxbackup v.zpaq 200 -kill >/dev/null 2>&1 &
first=$!
read -t 30 -r <&5
zfs snapshot srv/vz@quobelproxmox  # as the run would have taken it
kill -KILL $first
wait $first || true
zfs list srv/vz@quobelproxmox
exits 0 zfsproxbackup v.zpaq 200 -kill
said '63601: Destroying the snapshot of a run that was killed: snapshot srv/vz@quobelproxmox'
! zfs list srv/vz@quobelproxmox
)sh"),
              ExitsWith(0));
}

// A setting of the dataset that a run changes is recorded first: after a run that was killed, the next run of the
// dataset, of whichever archive, puts it back. Meanwhile a run of another archive waits for the script to end.
TEST_F(Zfs, TheSnapshotsFolderComesBackAfterARunThatWasKilled) {
  // The first run is held in its send, while snapdir is hidden, and then killed, so it cannot put
  // back visible. The run on y.zpaq that repairs this has no -hashdeep itself, which shows that
  // the repair does not depend on that option. The next run must not report it again, so the
  // record has to be gone once the setting is back. The source is compared too, as it has to be
  // local again.
  EXPECT_THAT(story(R"sh(
mkfifo /run/slow /run/go
exec 5<>/run/slow
setting() { zfs get -H -o value,source snapdir srv/d; }
zfs set snapdir=visible srv/d
exits 0 zfsbackup z.zpaq srv/d -hashdeep
date >/srv/d/file
ZFS_HOLD=send "$K" zfsbackup z.zpaq srv/d -hashdeep >/dev/null 2>&1 &
first=$!
read -t 30 -r <&5
exits 2 zfsbackup y.zpaq srv/d -snapshot y -hashdeep
said '53544: The script /tmp/backup_zfs_srv_d.sh of an earlier run still runs'
same "$(setting)" "$(printf 'hidden\tlocal')"
kill -KILL $first
wait $first || true
same "$(setting)" "$(printf 'hidden\tlocal')"
zfs destroy srv/d@kelvarium00000002
exits 0 zfsbackup y.zpaq srv/d -snapshot y
said '53546: Putting back snapdir=visible (local) of srv/d, which a stopped run changed'
same "$(setting)" "$(printf 'visible\tlocal')"
exits 0 zfsbackup z.zpaq srv/d -hashdeep
unsaid 53546
same "$(setting)" "$(printf 'visible\tlocal')"
same "$(ls /tmp | grep -v hasho)" $'backup_zfs_srv_d.sh\nnewbackup_zfs_srv_d.sh'
)sh"),
              ExitsWith(0));
}

// Covers the moment between a failed send and the removal of what it wrote: a kill there leaves a
// cut stream in the archive, with a snapshot that seems to belong to it.
TEST_F(Zfs, NothingIsBuiltOnACutStreamThatAKilledRunLeftBehind) {
  write_file("data", random_content(300'000));
  // strace sends KILL at the first ftruncate, the call that would cut the partial stream off
  // again; the status 137 is 128 plus the 9 of that signal. The leak check is switched off because
  // it does not work under a tracer. The next run must refuse to build on the stream and name the
  // way out: crop back to version 1 and destroy snapshot 2. After that the chain goes on, and no
  // other file is left beside the archive.
  EXPECT_THAT(story(R"sh(
exits 0 zfsbackup new/z.zpaq srv/d
cp data /srv/d/
ASAN_OPTIONS+=:detect_leaks=0 ZFS_FAIL=send \
  strace -qq -o trace -e inject=ftruncate:signal=KILL "$K" zfsbackup new/z.zpaq srv/d || same $? 137
exits 2 zfsbackup new/z.zpaq srv/d -kill
said 53525
said '53526: kelvarium crop new/z.zpaq -until 1 -kill -force && zfs destroy srv/d@kelvarium00000002'

echo cropplease | exits 0 crop new/z.zpaq -until 1 -kill -force
zfs destroy srv/d@kelvarium00000002
exits 0 zfsbackup new/z.zpaq srv/d -kill
same "$(ls new)" z.zpaq
exits 0 zfsreceive new/z.zpaq srv/r -script r.sh
sh -e r.sh
cmp data /srv/r/data
)sh"),
              ExitsWith(0));
}

// Each selected snapshot becomes one version dated by the creation of the snapshot, so a repeated
// zfsadd has to recognize what is stored already. It goes by the guid: a snapshot that was renamed
// in the meantime is still skipped.
TEST_F(Zfs, FreezesEachSnapshotAsAVersion) {
  // The unrelated file is version 1, so the snapshots 1--60d and "my creation --60d" become
  // versions 2 and 3, while srv/d@other lacks the suffix and is left out. /srv/d/gone exists in
  // the first snapshot alone: -until 2 must give it back, and the latest version must not list it.
  // Creation times count whole seconds, so the sleep keeps the dates apart. With a pattern as
  // archive, the second run must add no fourth part.
  EXPECT_THAT(story(R"sh(
mkdir /srv/d/sub
echo one >/srv/d/sub/file
echo old >/srv/d/gone
zfs snapshot srv/d@1--60d
echo second >/srv/d/sub/file
rm /srv/d/gone
zfs snapshot srv/d@other
sleep 1
zfs snapshot 'srv/d@my creation --60d'
date_of() { date -u -d "@$(zfs get -Hp -o value creation "$1")" '+%F %T'; }

echo kept >unrelated
exits 0 a a.zpaq unrelated -timestamp 2020-01-01_00:00:00
exits 0 zfsadd a.zpaq srv/d@ --60d -force
same "$(stored a.zpaq)" /srv/d/sub/file,unrelated
same "$("$K" x a.zpaq /srv/d/gone -until 2 -stdout)" old
exits 0 i a.zpaq -utc
said '3 versions'
said "$(date_of srv/d@1--60d)"
said "$(date_of 'srv/d@my creation --60d')"
# Again, after a new snapshot: only that one is new to the archive.
echo third >/srv/d/sub/file
zfs snapshot srv/d@later--60d
exits 0 zfsadd a.zpaq srv/d@ --60d -force
said '55679: Skipping srv/d@1--60d, which version 2 holds already'
said '55679: Skipping srv/d@my creation --60d, which version 3 holds already'
exits 0 i a.zpaq
said '4 versions'
exits 0 zfsadd 'm_??.zpaq' srv/d@ --60d -force
exits 0 zfsadd 'm_??.zpaq' srv/d@ --60d -force
said '55679: Skipping srv/d@later--60d, which version 3 holds already'
same "$(ls m_*)" "$(printf 'm_01.zpaq\nm_02.zpaq\nm_03.zpaq')"
same "$("$K" x a.zpaq /srv/d/sub/file -until 3 -stdout) $("$K" x a.zpaq /srv/d/sub/file -stdout)" 'second third'
# A snapshot is known by its guid under a new name.
zfs rename srv/d@later--60d srv/d@renamed--60d
exits 0 zfsadd a.zpaq srv/d@ --60d -force
said '55679: Skipping srv/d@renamed--60d, which version 4 holds already'

exits 0 zfsadd b.zpaq srv/d@ --60d /sub -script add.sh
test ! -e b.zpaq
same "$(head -1 add.sh)" \
  "$K a b.zpaq /srv/d/.zfs/snapshot/1--60d/sub/ -to /srv/d/sub/ -timestamp $(date_of srv/d@1--60d | tr ' ' _)"
sh -e add.sh
same "$("$K" x b.zpaq /srv/d/sub/file -stdout)" third
# The script's adds give their versions the comments that the next zfsadd knows them by.
exits 0 zfsadd e.zpaq srv/d@ --60d -script e.sh
sh -e e.sh
exits 0 zfsadd e.zpaq srv/d@ --60d -script e.sh
same "$(cat e.sh)" ''
ZFS_FAIL=get exits 2 zfsadd c.zpaq srv/d@ -force
)sh"),
              ExitsWith(0));
}

// A dataset add stores what changed since the snapshot quobel_base and then moves that base
// forward. If the base moved without the changes being stored, they would be missing from every
// later version, so the guid of the base is compared after each kind of failure.
TEST_F(Zfs, TheBaseOfADatasetAdvancesOnlyOverWhatWasStored) {
  // printf turns the doubled backslash into one, so the list of changes holds a\0040b, where octal
  // 40 is the blank of 'a b'. To advance, the base is renamed to quobel_base_old, quobel_diff
  // takes its name, and the old one is destroyed. A failure at the second step must bring the old
  // base back. If that fails too, the run says where the base is, and later runs must not destroy
  // it. After a failed destroy the new base is in place already, so its guid differs.
  EXPECT_THAT(story(R"sh(
base_guid() { zfs get -Hp -o value guid srv/d@quobel_base; }
export ZFS_DIFF=$PWD/diff
echo untouched >/srv/d/other
exits 0 a a.zpaq /srv/d
echo changed >'/srv/d/a b'
printf 'M\tF\t/srv/d/a\\0040b\n' >diff
exits 2 a a.zpaq /srv/d -dataset srv/d  # there is no base yet
said '59858: zfs snapshot srv/d@quobel_base && kelvarium a a.zpaq /srv/d/'

zfs snapshot srv/d@quobel_base
base=$(base_guid)
ZFS_FAIL=diff exits 2 a a.zpaq /srv/d -dataset srv/d
exits 2 a a.zpaq/impossible.zpaq /srv/d -dataset srv/d
ZFS_DIFF=/dev/null exits 1 a a.zpaq /srv/d -dataset srv/d
same "$(base_guid)" "$base"

# What is written after the temporary snapshot is in neither the version nor the new base.
ZFS_AFTER_DIFF='zfs get -Hp -o value guid srv/d@quobel_diff >temporary; echo later >"/srv/d/a b"' \
  exits 0 a a.zpaq /srv/d -dataset srv/d -zfs
same "$(stored a.zpaq)" '/srv/d/a b,/srv/d/other'
same "$("$K" x a.zpaq '/srv/d/a b' -stdout)" changed
same "$(snapshots) $(base_guid)" "srv/d@quobel_base $(cat temporary)"
same "$(ls /tmp)" ''

# A base that cannot be replaced stays, and the next run starts from it again.
base=$(base_guid)
echo again >'/srv/d/a b'
ZFS_FAIL='rename srv/d@quobel_diff' exits 2 a a.zpaq /srv/d -dataset srv/d
same "$(snapshots) $(base_guid)" "srv/d@quobel_base,srv/d@quobel_diff $base"
# Nor is the base lost when it cannot be put back either, and no later run destroys it under the name it has then.
echo twice >'/srv/d/a b'
export ZFS_FAIL='rename srv/d@quobel_diff|rename srv/d@quobel_base_old'
for run in 1 2; do
  exits 2 a a.zpaq /srv/d -dataset srv/d
  said '63149: The base snapshot is srv/d@quobel_base_old now: rename it to srv/d@quobel_base'
done
unset ZFS_FAIL
same "$(zfs get -Hp -o value guid srv/d@quobel_base_old)" "$base"
zfs rename srv/d@quobel_base_old srv/d@quobel_base
echo more >'/srv/d/a b'
ZFS_FAIL='destroy srv/d@quobel_base_old' exits 2 a a.zpaq /srv/d -dataset srv/d
[ "$(base_guid)" != "$base" ]
echo last >'/srv/d/a b'
exits 0 a a.zpaq /srv/d -dataset srv/d
same "$(snapshots) $("$K" x a.zpaq '/srv/d/a b' -stdout)" 'srv/d@quobel_base last'

base=$(base_guid)
ZFS_AFTER_DIFF='echo >in_diff; sleep 600' env --default-signal=INT "$K" a a.zpaq /srv/d -dataset srv/d &
wait_for $! 'the zfs diff' test -s in_diff
kill -INT $!
status=0
wait $! || status=$?
same $status 1
same "$(snapshots) $(base_guid)" "srv/d@quobel_base $base"
)sh"),
              ExitsWith(0));
}

// Follows files and folders through changes of type, mode and content, with one add per step. The
// states are copied from the base snapshot rather than from the live dataset, as that is what the
// version was made from.
TEST_F(Zfs, ADatasetComesBackWithItsFolders) {
  // A plain add gives version 1, the ten steps give versions 2 to 11, and the moved folder gives
  // version 12. Each is restored with -until and compared with its state. tree lists type, mode
  // and path but no times, so that the time of the folder empty is compared by itself; where it
  // does not exist, both stat calls print nothing and match.
  EXPECT_THAT(story(R"sh(
tree() { (cd "$1" && find . -mindepth 1 -printf '%y %m %P\n' | sort); }
cd /srv/d
mkdir -m 755 keep && echo f >keep/f && echo t >t
"$K" a /run/work/a.zpaq /srv/d >/dev/null
zfs snapshot srv/d@quobel_base
cd /run/work
cp -a /srv/d/.zfs/snapshot/quobel_base state1
steps=(
  'mkdir -m 700 private'
  'chmod 750 keep'
  'mkdir empty && touch -d 2001-02-03 empty'
  'echo secret >private/secret'
  'rm private/secret'
  'rm -r keep && echo file >keep'
  'rm keep && mkdir -m 711 keep && echo back >keep/back'
  'rm t && mkdir t && echo inside >t/inside'
  'chmod 705 empty && touch -d 2002-03-04 empty'
  'rm -r t && echo file again >t'
)
version=1
for step in "${steps[@]}"; do
  (cd /srv/d && eval "$step")
  exits 0 a a.zpaq /srv/d -dataset srv/d
  version=$((version + 1))
  cp -a /srv/d/.zfs/snapshot/quobel_base state$version
done
# ZFS names a moved folder alone, not what it holds.
mv /srv/d/keep /srv/d/kept
printf 'R\t/\t/srv/d/keep -> /srv/d/kept\n' >moved
ZFS_DIFF=moved exits 0 a a.zpaq /srv/d -dataset srv/d
version=$((version + 1))
cp -a /srv/d/.zfs/snapshot/quobel_base state$version
for v in $(seq $version); do
  exits 0 x a.zpaq /srv/d -until $v -to r$v
  diff <(tree state$v) <(tree r$v)
  diff -r state$v r$v
  same "$(stat -c %Y state$v/empty 2>/dev/null)" "$(stat -c %Y r$v/empty 2>/dev/null)"
done
)sh"),
              ExitsWith(0));
}

// Backs up machines by their number and restores them singly or together. A machine consists of
// its configuration file and its disk images, so leaving out 300.conf must leave out the disk of
// 300 as well.
TEST_F(Zfs, RestoresTheChosenProxmoxMachines) {
  write_file("disk200", random_content(200'000, 200));
  write_file("disk300", random_content(200'000, 300));
  // The small pct scripts stand in for the tool that tells whether a machine runs. The first says
  // so for 300 alone, and that restore must refuse with 2, even with -kill. An unknown number such
  // as 999 gives 1, but the known machine beside it is restored all the same. The user's snapshot
  // quobelproxmox_mine begins like the program's own name for its snapshots and must not be taken
  // for it.
  EXPECT_THAT(story(R"sh(
conf=/etc/pve/qemu-server images=/var/lib/vz/images
mkdir -p $conf
for id in 200 300; do echo "name: $id" >$conf/$id.conf; done
exits 2 zfsproxbackup v.zpaq 200
said 38081
zfs create -o mountpoint=/var/lib/vz srv/vz
for id in 200 300; do install -D disk$id $images/$id/vm-$id-disk-0.raw; done

ZFS_FAIL=snapshot exits 2 zfsproxbackup v.zpaq -all
said 38152
exits 1 zfsproxbackup v.zpaq 400
exits 0 zfsproxbackup v.zpaq -all -kill
same "$(snapshots)" ''
zfs snapshot srv/vz@quobelproxmox_mine
exits 0 zfsproxbackup w.zpaq -all -not '*/300.conf'
frozen=/var/lib/vz/.zfs/snapshot/quobelproxmox/images
same "$(stored w.zpaq)" $conf/200.conf,$frozen/200/vm-200-disk-0.raw
exits 2 zfsproxbackup w.zpaq vm200
said 53051
echo 'disks on volumes' >$conf/400.conf
exits 1 zfsproxbackup w.zpaq 400 -force -kill

rm -r $conf/* $images
printf '#!/bin/sh\n[ "$2" != 300 ] || echo "status: running"\n' >/run/bin/pct
chmod +x /run/bin/pct
exits 2 zfsproxrestore v.zpaq vm300 -kill
said '63759: VM 300 is running, as pct status 300 says: stop it, then restore'
exits 0 zfsproxrestore v.zpaq -not 300
same "$(find $conf $images -type f | paste -sd,)" $conf/200.conf,$images/200/vm-200-disk-0.raw
cmp disk200 $images/200/vm-200-disk-0.raw
printf '#!/bin/sh\necho "status: stopped"\n' >/run/bin/pct
exits 0 zfsproxrestore v.zpaq vm300 -kill
cmp disk300 $images/300/vm-300-disk-0.raw
same "$(cat $conf/300.conf)" 'name: 300'
exits 1 zfsproxrestore v.zpaq 300 999
said 'VM 999 is not in the archive'
# What the archive holds of the others is restored all the same; a machine with its disks on volumes has its
# configuration alone.
rm -r $conf/* $images
exits 1 zfsproxrestore v.zpaq 300 999
cmp disk300 $images/300/vm-300-disk-0.raw
exits 0 zfsproxrestore w.zpaq 400 -kill
same "$(cat $conf/400.conf)" 'disks on volumes'
)sh"),
              ExitsWith(0));
}

using ZfsRefusals = Sandbox;

// Needs no pool, so it uses the plain sandbox and also runs where the tests above are skipped.
TEST_F(ZfsRefusals, ComeBeforeAnyZfsCommand) {
  const struct {
    const char* arguments;
    int status;
    const char* message;
  } cases[] = {
      {"zfsbackup z.ZPAQ tank", 1, "53522"},
      {"zfsbackup z.zpaq tank/", 2, "53537"},
      {"zfsbackup z.zpaq tank/d/e", 2, "exactly 0 or 1 /"},
      {"zfsbackup z.zpaq tank@s", 2, "52984"},
      {"zfsbackup z.zpaq tank -key secret", 2, "cannot encrypt"},
      {"zfsbackup gap.zpaq tank", 2, "53027: Expected name @ index 1"},
      {"zfsbackup plain.zpaq tank", 2, "53539: plain.zpaq holds no stream"},
      {"zfsadd z.zpaq tank -key secret -script s", 2, "-key is incompatible"},
      {"zfsadd gap.zpaq tank -script gap.zpaq", 2, "29550"},
      {"zfsreceive gap.zpaq tank/r -script ./gap.zpaq", 2, "29550"},
      {"zfsreceive gap.zpaq tank/r", 2, "37423"},
      {"zfsreceive gap.zpaq tank -script s", 2, "53212"},
      {"zfsreceive gap.zpaq tank/r -script s", 2, "53254"},
      {"zfsreceive repeats.zpaq tank/r -script s", 2, "53249"},
      {"zfsreceive missing.zpaq tank/r -script s", 2, "not found"},
      {"zfsreceive plain.zpaq tank/r -script s", 2, "53074"},
      {"zfsrestore bin tank/r -script s", 2, "53074"},
      {"zfsproxbackup v.zpaq 200 -all", 1, "38024"},
      {"zfsproxrestore v.zpaq -only x", 2, "63704"},
      {"a z.zpaq bin -dataset 1tank", 2, "59843"},
      {"a z.zpaq bin -dataset tank@s", 2, "59848"},
      {"a z.zpaq bin -dataset tank/d/e", 2, "59857"},
  };
  // This zfs comes first on the PATH and leaves the file zfs-ran behind, so a single call to it
  // from any of the cases shows at the end.
  write_file("bin/zfs", "#!/bin/sh\ntouch zfs-ran\nexit 1\n");
  // random_content gives the same bytes for the same arguments, so this file repeats one block of
  // 500000 bytes three times.
  write_file("00000001.zfs", random_content(500'000) + random_content(500'000) + random_content(500'000));
  // The order matters: repeats.zpaq takes the large 00000001.zfs before the next line overwrites
  // it with a short one. gap.zpaq then holds the numbers 1 and 3 without 2, and plain.zpaq holds
  // no stream at all.
  ASSERT_THAT(shell(R"(chmod +x bin/zfs && "$K" a repeats.zpaq 00000001.zfs &&
                       echo 1 >00000001.zfs && echo 3 >00000003.zfs && "$K" a gap.zpaq *.zfs &&
                       "$K" a plain.zpaq bin)"),
              ExitsWith(0));
  for (const auto& [arguments, status, message] : cases) {
    // The arguments are left unquoted for the shell to split. Two of the cases give the archive
    // itself as the script to write, once spelled ./gap.zpaq, so a comparison of the bare strings
    // would not notice it.
    const Outcome outcome = shell(std::string(R"(PATH=$PWD/bin:$PATH "$K" -debug )") + arguments);
    EXPECT_THAT(outcome, ExitsWith(status)) << arguments;
    EXPECT_THAT(outcome.screen + outcome.errors, HasSubstr(message)) << arguments;
  }
  // Checked once after all the cases: no refusal may have run zfs, started an archive or written a
  // script.
  for (const char* name : {"zfs-ran", "z.zpaq", "s"}) EXPECT_FALSE(exists(name)) << name;
}

}  // namespace
