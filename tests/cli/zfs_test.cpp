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
)sh";

class Zfs : public Sandbox {
 protected:
  void SetUp() override {
    if (!fileexists("/sbin/zfs-fuse")) GTEST_SKIP() << "zfs-fuse is not installed";
    if (shell("unshare --mount --pid --fork --mount-proc true && : <>/dev/fuse").status != 0)
      GTEST_SKIP() << "a pool needs root, namespaces and /dev/fuse";
  }

  Outcome story(const std::string& script) const {
    write_file("story", kStoryTools + script);
    return shell(R"("$TESTS/support/zfs/with-pool" story)");
  }
};

TEST_F(Zfs, ListsAndPurgesOnlyTheSelectedSnapshots) {
  EXPECT_THAT(story(R"sh(
for name in srv@day srv/d@day 'srv/d@day two' srv/d@a--7d srv/d@a--60d; do zfs snapshot "$name"; done
echo precious >victim
ln -s "$PWD/victim" /tmp/exec_zfs.sh

exits 0 zfslist SRV/D@ -script names
zfs list -H -t snapshot -o name | grep ^srv/d@ | diff - names
exits 0 zfssize '*' two
grep -E '^ +[0-9.]+K? - srv/d@day two$' screen
exits 1 zfslist srv DAY
exits 1 zfslist a b c
ZFS_FAIL=list exits 2 zfslist '*'
same "$(cat victim) $(ls /tmp)" 'precious exec_zfs.sh'

exits 0 zfspurge 'day two' -script p.sh
same "$(stat -c %a p.sh)" 700
zfs list 'srv/d@day two'
sh p.sh
exits 0 zfspurge srv --7d -script p.sh
same "$(cat p.sh)" 'zfs destroy srv/d@a--7d'
exits 0 zfspurge srv -script p.sh --7d
sh p.sh
same "$(snapshots)" srv@day,srv/d@day,srv/d@a--60d
exits 2 zfspurge srv -60d -script everything.sh
test ! -e everything.sh

# The listing's padding hides a blank at the end of a name, so a name that two lines give is neither's.
zfs create srv/e
zfs snapshot srv/e@t
head -c 1M /dev/urandom >/srv/e/big
zfs snapshot 'srv/e@t '
for command in zfspurge 'zfsadd e.zpaq'; do
  exits 2 $command 'M  -' -script e.sh -force
  said 30816
done
test ! -e e.sh && test ! -e e.zpaq
)sh"),
              ExitsWith(0));
}

TEST_F(Zfs, AChainOfStreamsRestoresTheDataset) {
  write_file("first", random_content(300'000));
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

TEST_F(Zfs, KillKeepsOnlyTheNewestSnapshot) {
  EXPECT_THAT(story(R"sh(
for run in 1 2 3; do
  echo $run >/srv/d/file$run
  exits 0 zfsbackup z.zpaq srv/d -snapshot bk2 -kill -hashdeep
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
)sh"),
              ExitsWith(0));
}

TEST_F(Zfs, AFailedSendLeavesNoStream) {
  write_file("data", random_content(300'000));
  EXPECT_THAT(story(R"sh(
cp data /srv/d/one
unmatched='53527: No stored version matches the snapshot srv/d@kelvarium0000000'
ZFS_FAIL=send exits 2 zfsbackup z.zpaq srv/d -hashdeep
said 53059
said "${unmatched}1: destroy it"
same "$(echo z.zpaq*)" 'z.zpaq*'
exits 2 zfsbackup z.zpaq srv/d
said 53022
said "${unmatched}1: destroy it"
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

TEST_F(Zfs, AnInterruptEndsTheScriptOfABackup) {
  write_file("data", random_content(300'000));
  EXPECT_THAT(story(R"sh(
exits 0 zfsbackup z.zpaq srv/d
cp z.zpaq before
cp data /srv/d/
mkfifo midway
unmatched='53527: No stored version matches the snapshot srv/d@kelvarium00000002: destroy it'
for signal in TERM HUP INT; do
  ZFS_SEND_MIDWAY='echo >midway; sleep 60' env --default-signal=INT "$K" zfsbackup z.zpaq srv/d -output log >screen &
  run=$!
  read -r <midway
  start=$SECONDS
  kill -$signal $run
  status=0
  wait $run || status=$?
  same $status 1
  ((SECONDS - start < 5))
  pgrep -x sleep && exit 1
  cmp z.zpaq before
  said "$unmatched"

  exits 2 zfsbackup z.zpaq srv/d
  said 53075
  said "$unmatched"
  zfs destroy srv/d@kelvarium00000002
done
exits 0 zfsbackup z.zpaq srv/d
)sh"),
              ExitsWith(0));
}

// Stopped at each command that it runs, as `kill` and a script started with `&` stop it, a run leaves no process.
TEST_F(Zfs, NoCommandOutlivesAStoppedRun) {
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
# stop SIGNAL COMMAND ARGUMENTS: the program, slowed down at that zfs command, is sent the signal there.
stop() {
  ZFS_SLOW=$2 "$K" "${@:3}" >screen 2>&1 &
  local run=$!
  read -t 30 -r <&5
  kill -"$1" $run
  wait $run || true
  local ended=$SECONDS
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
said '53528: The script /tmp/backup_zfs_srv_d.sh of an earlier run still runs as process'
kill -KILL $!
wait $! || true
for signal in TERM INT KILL; do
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
  exits 0 zfsbackup z.zpaq srv/d -hashdeep
  stop $signal send zfsbackup z.zpaq srv/d -hashdeep
  zfs destroy srv/d@kelvarium00000002
  exits 0 zfsbackup z.zpaq srv/d -hashdeep
  said '53771: Removing /tmp/hasho_srv_d_kelvarium00000002.txt, which a stopped run left'
  rm /tmp/hasho_*
  for step in list snapshot destroy; do
    fresh
    stop $signal "$step" zfsproxbackup v.zpaq 200 -kill
  done
  for step in snapshot diff 'destroy srv/d@quobel_base_old'; do
    fresh
    zfs snapshot srv/d@quobel_base
    date >>/srv/d/file
    printf 'M\tF\t/srv/d/file\n' >diff
    ZFS_DIFF=$PWD/diff stop $signal "$step" a a.zpaq /srv/d -dataset srv/d
  done
done
)sh"),
              ExitsWith(0));
}

TEST_F(Zfs, NothingIsBuiltOnACutStreamThatAKilledRunLeftBehind) {
  write_file("data", random_content(300'000));
  EXPECT_THAT(story(R"sh(
exits 0 zfsbackup new/z.zpaq srv/d
cp data /srv/d/
ASAN_OPTIONS+=:detect_leaks=0 ZFS_FAIL=send \
  strace -qq -o trace -e inject=ftruncate:signal=KILL "$K" zfsbackup new/z.zpaq srv/d || same $? 137
exits 2 zfsbackup new/z.zpaq srv/d -kill
said 53525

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

TEST_F(Zfs, FreezesEachSnapshotAsAVersion) {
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

exits 0 zfsadd b.zpaq srv/d@ --60d /sub -script add.sh
test ! -e b.zpaq
same "$(head -1 add.sh)" \
  "$K a b.zpaq /srv/d/.zfs/snapshot/1--60d/sub/ -to /srv/d/sub/ -timestamp $(date_of srv/d@1--60d | tr ' ' _)"
sh -e add.sh
same "$("$K" x b.zpaq /srv/d/sub/file -stdout)" second
ZFS_FAIL=get exits 2 zfsadd c.zpaq srv/d@ -force
)sh"),
              ExitsWith(0));
}

TEST_F(Zfs, TheBaseOfADatasetAdvancesOnlyOverWhatWasStored) {
  EXPECT_THAT(story(R"sh(
base_guid() { zfs get -Hp -o value guid srv/d@quobel_base; }
export ZFS_DIFF=$PWD/diff
echo untouched >/srv/d/other
exits 0 a a.zpaq /srv/d
echo changed >'/srv/d/a b'
printf 'M\tF\t/srv/d/a\\0040b\n' >diff
exits 2 a a.zpaq /srv/d -dataset srv/d  # there is no base yet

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
mkfifo in_diff
ZFS_AFTER_DIFF='echo >in_diff; sleep 600' env --default-signal=INT "$K" a a.zpaq /srv/d -dataset srv/d &
read -r <in_diff
kill -INT $!
status=0
wait $! || status=$?
same $status 1
same "$(snapshots) $(base_guid)" "srv/d@quobel_base $base"
)sh"),
              ExitsWith(0));
}

TEST_F(Zfs, RestoresTheChosenProxmoxMachines) {
  write_file("disk200", random_content(200'000, 200));
  write_file("disk300", random_content(200'000, 300));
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
exits 0 zfsproxbackup w.zpaq -all -not '*/300.conf'
frozen=/var/lib/vz/.zfs/snapshot/quobelproxmox/images
same "$(stored w.zpaq)" $conf/200.conf,$frozen/200/vm-200-disk-0.raw
exits 2 zfsproxbackup w.zpaq vm200
said 53051
echo 'disks on volumes' >$conf/400.conf
exits 1 zfsproxbackup w.zpaq 400 -force -kill

rm -r $conf/* $images
exits 0 zfsproxrestore v.zpaq -not 300
same "$(find $conf $images -type f | paste -sd,)" $conf/200.conf,$images/200/vm-200-disk-0.raw
cmp disk200 $images/200/vm-200-disk-0.raw
exits 0 zfsproxrestore v.zpaq vm300 -kill
cmp disk300 $images/300/vm-300-disk-0.raw
same "$(cat $conf/300.conf)" 'name: 300'
exits 1 zfsproxrestore v.zpaq 300 999
said 'VM 999 is not in the archive'
)sh"),
              ExitsWith(0));
}

using ZfsRefusals = Sandbox;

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
      {"zfsadd z.zpaq tank -key secret -script s", 2, "-key is incompatible"},
      {"zfsadd gap.zpaq tank -script gap.zpaq", 2, "29550"},
      {"zfsreceive gap.zpaq tank/r -script ./gap.zpaq", 2, "29550"},
      {"zfsreceive gap.zpaq tank/r", 2, "37423"},
      {"zfsreceive gap.zpaq tank -script s", 2, "53212"},
      {"zfsreceive gap.zpaq tank/r -script s", 2, "53254"},
      {"zfsreceive repeats.zpaq tank/r -script s", 2, "53249"},
      {"zfsreceive missing.zpaq tank/r -script s", 2, "not found"},
      {"zfsrestore bin tank/r -script s", 2, "53074"},
      {"zfsproxbackup v.zpaq 200 -all", 1, "38024"},
      {"zfsproxrestore v.zpaq -only x", 2, "63704"},
      {"a z.zpaq bin -dataset 1tank", 2, "59843"},
      {"a z.zpaq bin -dataset tank@s", 2, "59848"},
      {"a z.zpaq bin -dataset tank/d/e", 2, "59857"},
  };
  write_file("bin/zfs", "#!/bin/sh\ntouch zfs-ran\nexit 1\n");
  write_file("00000001.zfs", random_content(500'000) + random_content(500'000) + random_content(500'000));
  ASSERT_THAT(shell(R"(chmod +x bin/zfs && "$K" a repeats.zpaq 00000001.zfs &&
                       echo 1 >00000001.zfs && echo 3 >00000003.zfs && "$K" a gap.zpaq *.zfs)"),
              ExitsWith(0));
  for (const auto& [arguments, status, message] : cases) {
    const Outcome outcome = shell(std::string(R"(PATH=$PWD/bin:$PATH "$K" -debug )") + arguments);
    EXPECT_THAT(outcome, ExitsWith(status)) << arguments;
    EXPECT_THAT(outcome.screen + outcome.errors, HasSubstr(message)) << arguments;
  }
  for (const char* name : {"zfs-ran", "z.zpaq", "s"}) EXPECT_FALSE(exists(name)) << name;
}

}  // namespace
