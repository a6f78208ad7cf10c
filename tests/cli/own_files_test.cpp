// The files that a run writes, reads back or obeys beside its archives, on a machine where another user shares the
// folder: root's run never uses what that user put at such a name.

#include <regex>
#include <string>

#include "support/sandbox.h"

namespace {

using testing::AnyOf;
using testing::HasSubstr;

// Each test starts with st, a folder with the mode of /tmp where both users may create names, and
// with victim, whose content and mode must survive. Since as_user switches user ids, the tests
// have to run as root.
class OwnFiles : public Sandbox {
 protected:
  OwnFiles() {
    write_file("d/f", "data");
    write_file("zs/00000001.zfs", "stream");
    write_file("victim", "precious");
    // The sticky bit keeps the other user from removing or renaming root's files in st. Mode 600
    // on victim is a second witness, as a chmod that followed a link would change it.
    EXPECT_THAT(shell("mkdir -m 1777 st && chmod 600 victim"), ExitsWith(0));
  }

  // What a plain user can do in the shared folder.
  Outcome as_user(const std::string& script) const {
    // The script sits in single quotes, so it must hold none itself, and its $PWD and $K are
    // expanded by the inner bash.
    return shell("setpriv --reuid=65534 --regid=65534 --clear-groups bash -c '" + script + "'");
  }
};

// Eleven cases times four plants make 44 runs. Each clears the name, lets the other user plant
// there, runs the command as root, and then looks at the refusal, at victim and at the plant.
TEST_F(OwnFiles, WhatAnotherUserPutsAtTheNameIsRefusedAndStaysAsItWas) {
  const struct {
    const char* name;
    const char* command;
  } cases[] = {
      {"k.log", "a st/r.zpaq d -output st/k.log"},
      {"list.txt", "sum d -out st/list.txt"},
      {"s.sh", "zfsrestore zs tank/r -script st/s.sh"},
      {"bk_00000000.pid", "testbackup st/bk"},
      {"bk_00000000.pid", "backup st/bk d"},
      {"bk_00000000_backup.txt", "backup st/bk d"},
      {"bk_00000000_backup.index", "backup st/bk d"},
      {"i.zpaq", "a st/r.zpaq d -index st/i.zpaq"},
      {"c.zpaq.publishing", "m st/r.zpaq st/c.zpaq"},
      {"bk_00000000.lock", "backup st/bk d"},
      {"n.zpaq", "a st/n.zpaq d"},
  };
  const struct {
    const char* kind;
    const char* plant;
    const char* left;  // what is at the name afterwards
  } plants[] = {
      {"a link", "ln -s $PWD/victim st/NAME", "$(readlink st/NAME)"},
      {"a dangling link", "ln -s $PWD/none st/NAME", "$(readlink st/NAME) $(ls none 2>&1 >/dev/null | wc -l)"},
      {"a file that all may write", "echo mine >st/NAME && chmod 666 st/NAME", "$(cat st/NAME) $(stat -c %a st/NAME)"},
      {"a FIFO", "mkfifo st/NAME", "$(stat -c %F st/NAME)"},
  };
  // The expected output of left, in the order of plants. For the dangling link it is the target
  // and the number 1, the one line in which ls complains that none does not exist; had a run
  // created it through the link, the count would be 0.
  const std::string left[] = {folder() + "/victim", folder() + "/none 1", "mine 666", "fifo"};
  ASSERT_THAT(run("a st/r.zpaq d"), ExitsWith(0));
  for (const auto& [name, command] : cases) {
    for (size_t i = 0; i < std::size(plants); ++i) {
      SCOPED_TRACE(std::string(command) + " with " + plants[i].kind + " at " + name);
      const std::string plant = std::regex_replace(plants[i].plant, std::regex("NAME"), name);
      // ln and mkfifo would fail on a name that exists. st/r.zpaq stays, since several commands
      // read it or add to it.
      ASSERT_THAT(shell("rm -f st/bk* st/c.zpaq* st/i.zpaq st/n.zpaq st/k.log st/list.txt st/s.sh"), ExitsWith(0));
      ASSERT_THAT(as_user(plant), ExitsWith(0));
      // A run that opened the FIFO could wait forever for its other end; timeout then ends it with
      // 124, which fails the check for 2.
      const Outcome outcome = shell("timeout 20 $K " + std::string(command));
      EXPECT_THAT(outcome, ExitsWith(2));
      EXPECT_THAT(outcome.screen, HasSubstr("cannot use st/" + std::string(name) + ": "));
      EXPECT_EQ(read_file("victim"), "precious");
      EXPECT_EQ(shell("stat -c %a victim").screen, "600\n");
      const std::string found = std::regex_replace(plants[i].left, std::regex("NAME"), name);
      EXPECT_EQ(shell("echo " + found).screen, left[i] + "\n");
    }
  }
}

TEST_F(OwnFiles, ALinkOfAnotherUserOnTheWayIsRefusedToo) {
  ASSERT_THAT(as_user("mkdir st/u && ln -s $PWD st/u/up"), ExitsWith(0));
  ASSERT_THAT(run("a st/r.zpaq d"), ExitsWith(0));
  // up leads back to the sandbox's own folder, so a file written through it would show up in this
  // list. The list also holds the refused -output to stopping the run before r.zpaq is created.
  const std::string before = shell("ls").screen;
  for (const auto& [name, command] :
       {std::pair{"victim", "a r.zpaq d -output st/u/up/victim"}, std::pair{"n.zpaq", "a st/u/up/n.zpaq d"},
        std::pair{"p_01.zpaq", "a 'st/u/up/p_??.zpaq' d"}, std::pair{"m.zpaq", "m st/r.zpaq st/u/up/m.zpaq"},
        std::pair{"x.zpaq", "x st/r.zpaq -repack st/u/up/x.zpaq"}}) {
    SCOPED_TRACE(command);
    const Outcome outcome = run(command);
    EXPECT_THAT(outcome, ExitsWith(2));
    // Named, or the folder that it would go in.
    EXPECT_THAT(outcome.screen,
                AnyOf(HasSubstr("cannot use st/u/up/" + std::string(name) + ": "), HasSubstr("cannot use st/u/up/: ")));
    EXPECT_THAT(outcome.screen, HasSubstr("a link of another user leads to it"));
    EXPECT_EQ(read_file("victim"), "precious");
    EXPECT_EQ(shell("ls").screen, before);
  }
}

// Where the system lets a user link another user's files, a second name of root's file is planted the same way.
TEST_F(OwnFiles, NothingIsWrittenThroughASecondNameOfAnotherFile) {
  ASSERT_THAT(run("a st/r.zpaq d"), ExitsWith(0));
  for (const auto& [name, command] :
       {std::pair{"bk_00000000.lock", "backup st/bk d"}, std::pair{"k.log", "a st/r.zpaq d -output st/k.log"}}) {
    SCOPED_TRACE(command);
    // A hard link is victim itself under a second name, with nothing to follow; its link count of
    // 2 gives it away.
    ASSERT_THAT(shell(std::string("ln victim st/") + name), ExitsWith(0));
    const Outcome outcome = run(command);
    EXPECT_THAT(outcome, ExitsWith(2));
    EXPECT_THAT(outcome.screen, HasSubstr("cannot use st/" + std::string(name) + ": it has another name too"));
    EXPECT_EQ(read_file("victim"), "precious");
  }
}

// An archive that another user may read or change would take in root's files for them.
TEST_F(OwnFiles, NothingIsAddedToAnArchiveOfAnotherUser) {
  ASSERT_THAT(as_user("$K a st/u.zpaq d >/dev/null && chmod 644 st/u.zpaq && cp st/u.zpaq st/copy"), ExitsWith(0));
  write_file("secret/s", "root only");
  const Outcome outcome = run("a st/u.zpaq secret");
  EXPECT_THAT(outcome, ExitsWith(2));
  EXPECT_THAT(outcome.screen, HasSubstr("cannot use st/u.zpaq: it belongs to another user"));
  EXPECT_THAT(shell("cmp st/u.zpaq st/copy"), ExitsWith(0));
}

TEST_F(OwnFiles, ARecordThatNamesAnotherUsersFileIsNotObeyed) {
  // The record is root's own, as a stopped run of root's leaves it, but the file that it would publish is the user's.
  ASSERT_THAT(run("a st/r.zpaq d"), ExitsWith(0));
  // Root makes pending in its own folder and gives it away before moving it, which keeps the new
  // owner. r.zpaq keeps the archive as it was, for the cmp at the end.
  ASSERT_THAT(shell("cp st/r.zpaq r.zpaq && $K m st/r.zpaq st/c.zpaq && cp st/c.zpaq pending && chown 65534 pending && "
                    "mv pending st/"),
              ExitsWith(0));
  // printf repeats its format for each argument, so the record is 13 fields that each end in a
  // NUL: the heading, two names, an empty field and nine zeros.
  ASSERT_THAT(
      shell("printf '%s\\0' 'kelvarium publication 1' pending r.zpaq '' 0 0 0 0 0 0 0 0 0 >st/r.zpaq.publishing"),
      ExitsWith(0));
  const Outcome outcome = run("m st/c.zpaq st/r.zpaq -force");
  EXPECT_THAT(outcome, ExitsWith(2));
  EXPECT_THAT(outcome.screen, HasSubstr("cannot use st/pending: it belongs to another user"));
  EXPECT_THAT(shell("cmp st/r.zpaq r.zpaq && cmp st/pending st/c.zpaq"), ExitsWith(0));
}

TEST_F(OwnFiles, NewFilesAreForTheirOwnerAloneAndAnOldOneKeepsItsMode) {
  // Under umask 022 a plainly created file would get 644, so 600 shows that the program narrows
  // the mode itself. set -e ends the script at the first command that fails. The last part sets
  // 640 on a log and an archive and writes both again, which must not take them back to 600.
  EXPECT_THAT(shell(R"sh(
    set -e
    umask 022
    $K a st/r.zpaq d -output st/k.log
    $K a st/e.zpaq d -key pw
    $K a "st/p_??.zpaq" d
    $K sum d -out st/list.txt
    $K backup st/bk d
    $K m st/r.zpaq st/c.zpaq
    $K a st/new/folder/n.zpaq d
    [ "$(stat -c %a st/new st/new/folder | paste -sd' ')" = "700 700" ]
    for f in st/r.zpaq st/e.zpaq st/p_01.zpaq st/k.log st/list.txt st/bk_00000001.zpaq st/bk_00000000_backup.txt \
             st/bk_00000000_backup.index st/c.zpaq st/new/folder/n.zpaq; do
      [ "$(stat -c %a "$f")" = 600 ] || { echo "$f: $(stat -c %a "$f")"; exit 1; }
    done
    chmod 640 st/k.log st/c.zpaq
    $K a st/r.zpaq d -output st/k.log
    $K m st/r.zpaq st/c.zpaq -force
    [ "$(stat -c %a st/k.log) $(stat -c %a st/c.zpaq)" = "640 640" ])sh"),
              ExitsWith(0));
}

}  // namespace
