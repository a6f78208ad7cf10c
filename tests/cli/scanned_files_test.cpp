// A file that a scan found is read only while it is that file, and a change while it is read shows.

#include <string>

#include "support/sandbox.h"
#include "support/stopped_run.h"

namespace {

using testing::HasSubstr;
using testing::Not;

constexpr const char* kSecret = "root-only-secret";

// m/a is read before m/home/f, whose 17 bytes are as long as the private file beside the folder. Each has a twin.
class ScannedFiles : public Sandbox {
 protected:
  ScannedFiles() {
    write_file("m/a", "alpha");
    write_file("m/b", "alpha");
    write_file("m/home/f", "ppppppppppppppppp");
    write_file("m/home/g", "ppppppppppppppppp");
    write_file("secret/shadow", std::string(kSecret) + "\n");
    shell("chmod 600 secret/shadow");
  }

  // Bash lines that run the program, held once it has opened m/a, put `put` in the place of m/home/f, and go on. The
  // run is killed should it block.
  static std::string swapped_run(const std::string& arguments, const std::string& put) {
    return start_stopped("run", "-P m/a -e inject=read:signal=STOP:when=1", "$K " + arguments) + "rm -r m/home/f; " +
           put + "; mv m/home/new m/home/f; kill -CONT $run\n" +
           "(sleep 60; kill -KILL $run) 2>/dev/null & end_at_exit $!\nwait $run_tracer";
  }
};

// What takes the name: a link to a private file of the same size, a link to endless zeros, a FIFO without a writer, a
// folder, a socket, a device. No command follows, copies, archives or waits for it: each names the file, status 1.
TEST_F(ScannedFiles, NoCommandReadsWhatTakesTheNameOfAScannedFile) {
  const char* const swaps[] = {
      "ln -s ../../secret/shadow m/home/new",
      "ln -s /dev/zero m/home/new",
      "mkfifo m/home/new",
      "mkdir m/home/new",
      "perl -MSocket -e 'socket(S, AF_UNIX, SOCK_STREAM, 0) && bind(S, pack_sockaddr_un(\"m/home/new\")) or die'",
      "mknod m/home/new c 1 5",
  };
  const struct {
    const char* arguments;
    const char* afterwards;  // what shows what the run kept of the file
  } commands[] = {
      {"r m s -kill", "cat s/home/f"},
      {"cp m/a m/home -to t", "cat t/f"},
      {"a x.zpaq m -threads 1", "$K x x.zpaq -to out >/dev/null; cat out/m/home/f"},
      {"sum m -sha256", "true"},
      {"hash m -sha256 -stdout", "true"},
      {"d m/", "true"},
      {"1on1 m -deleteinto o", "true"},
  };
  for (const auto& [arguments, afterwards] : commands) {
    for (const char* swap : swaps) {
      SCOPED_TRACE(std::string(arguments) + ": " + swap);
      shell("rm -rf s t o out x.zpaq m/home/f; echo -n ppppppppppppppppp > m/home/f; mkdir o; cp m/a m/home/f o");
      const Outcome outcome = shell(swapped_run(arguments, swap));
      EXPECT_THAT(outcome, ExitsWith(1));
      EXPECT_THAT(outcome.screen + outcome.errors, HasSubstr("m/home/f is no longer the file that was scanned"));
      EXPECT_THAT(outcome.screen, Not(HasSubstr("(all OK)")));
      EXPECT_THAT(shell(afterwards + std::string(" 2>/dev/null; true")).screen, Not(HasSubstr(kSecret)));
    }
  }
}

// The same, unheld: while the command reads three thousand files, a loop keeps putting a regular file, a link to the
// private file and a FIFO at the name, each by a rename. Whatever the run meets, it never blocks nor reads the link.
TEST_F(ScannedFiles, NoCommandFollowsOrWaitsForWhatKeepsTakingTheNameOfAScannedFile) {
  shell("seq 3000 | split -l 1 -a 4 - m/n; cp m/home/f keep; mkdir aside");
  const std::string flip =
      "(while :; do cp keep aside/1; mv -T aside/1 m/home/f; ln -s ../../secret/shadow aside/2; "
      "mv -T aside/2 m/home/f; mkfifo aside/3; mv -T aside/3 m/home/f; done) & end_at_exit $!\n";
  const std::string secret_digest = shell("sha256sum secret/shadow | head -c 64 | tr a-f A-F").screen;
  for (const char* command : {"r m s -kill", "cp m m/home -to t", "a x.zpaq m", "sum m -sha256"}) {
    for (int run = 0; run < 2; ++run) {
      SCOPED_TRACE(command);
      const Outcome outcome = shell("rm -rf s t out x.zpaq\n" + flip + "timeout 60 $K " + command);
      EXPECT_THAT(outcome.status, testing::AnyOf(0, 1));
      EXPECT_THAT(outcome.screen, Not(HasSubstr(secret_digest)));
      shell("[ -e x.zpaq ] && $K x x.zpaq -to out >/dev/null");
      EXPECT_THAT(shell("cat s/home/f t/f out/m/home/f 2>/dev/null; true").screen, Not(HasSubstr(kSecret)));
    }
  }
}

// A file of 3 MiB, read 256 KiB at a time, is changed while the add reads it: held after the first read, after the
// sixth and after the last that fills the buffer. The version holds the file as it is afterwards, read once more.
TEST_F(ScannedFiles, AnAddStoresAFileThatChangedWhileReadAsItIsOnceItStaysStill) {
  const char* const changes[] = {
      "head -c 3M /dev/zero | tr '\\0' b | dd of=f conv=notrunc status=none",
      "head -c 1M /dev/zero | tr '\\0' c >>f",
      "truncate -s 1M f",
      "truncate -s 0 f",
  };
  const struct {
    const char* add;
    const char* extract;
  } archives[] = {
      {"a x.zpaq f", "x x.zpaq"},
      {"a 'p_??.zpaq' f", "x 'p_??.zpaq'"},
      {"a 'q_??.zpaq' f -index i.zpaq", "x 'q_??.zpaq'"},
      {"a k.zpaq f -key pw", "x k.zpaq -key pw"},
      {"a x0.zpaq f -method 0", "x x0.zpaq"},
      {"a x5.zpaq f -method 5", "x x5.zpaq"},
  };
  for (const auto& [add, extract] : archives) {
    for (const int read : {1, 6, 12}) {
      if (read != 6 && add != archives[0].add) continue;
      for (const char* change : changes) {
        SCOPED_TRACE(std::string(add) + ", read " + std::to_string(read) + ": " + change);
        shell("rm -rf *.zpaq out; head -c 3M /dev/zero | tr '\\0' a >f");
        const std::string held = "-P f -e inject=read:signal=STOP:when=" + std::to_string(read);
        const Outcome outcome = shell(start_stopped("run", held, "$K " + std::string(add)) + change +
                                      "; kill -CONT $run; wait $run_tracer");
        EXPECT_THAT(outcome.screen, Not(HasSubstr("changed while it was read")));
        EXPECT_THAT(shell("$K " + std::string(extract) + " -to out >/dev/null && cmp f out/f"), ExitsWith(0));
      }
    }
  }
}

// So do r and cp, which read 1 MiB at a time.
TEST_F(ScannedFiles, AMirrorAndACopyHoldAFileThatChangedWhileReadAsItIsOnceItStaysStill) {
  const struct {
    const char* arguments;
    const char* copy;
  } commands[] = {{"r m s -kill", "s/f"}, {"cp m/f -to t", "t/f"}, {"cp m/f -to t -verify", "t/f"}};
  for (const auto& [arguments, copy] : commands) {
    SCOPED_TRACE(arguments);
    shell("rm -rf s t m/f; head -c 3M /dev/zero | tr '\\0' a >m/f");
    const Outcome outcome =
        shell(start_stopped("run", "-P m/f -e inject=read:signal=STOP:when=2", "$K " + std::string(arguments)) +
              "head -c 3M /dev/zero | tr '\\0' b | dd of=m/f conv=notrunc status=none; kill -CONT $run; "
              "wait $run_tracer");
    EXPECT_THAT(outcome, ExitsWith(0));
    EXPECT_THAT(shell("cmp m/f " + std::string(copy)), ExitsWith(0));
  }
}

// A file that changes all the time is stored as read the second time, and named.
TEST_F(ScannedFiles, AnAddNamesAFileThatKeepsChangingWhileRead) {
  shell("head -c 64M /dev/zero >f");
  const Outcome outcome = shell("(while :; do touch f; done) & end_at_exit $!; $K a x.zpaq f");
  EXPECT_THAT(outcome, ExitsWith(1));
  EXPECT_THAT(outcome.screen, HasSubstr("f changed while it was read"));
  EXPECT_THAT(outcome.screen, Not(HasSubstr("(all OK)")));
}

// A twin is rewritten after it was hashed, as its bytes are about to be compared: it has changed, which is no sign of
// a collision. It stays, and so does what it was found equal to.
TEST_F(ScannedFiles, ATwinThatChangesBeforeTheCompareIsKeptAndNamed) {
  const struct {
    const char* arguments;
    const char* twin;
    const char* says;
  } commands[] = {
      {"d m/ -force <iamsure", "m/home/g", "changed since the compare"},
      {"1on1 m -deleteinto o -kill", "o/f", "changed since they were compared"},
  };
  for (const auto& [arguments, twin, says] : commands) {
    SCOPED_TRACE(arguments);
    shell("rm -rf o; mkdir o; cp m/a m/home/f o; echo -n ppppppppppppppppp > m/home/g; echo iamsure >iamsure");
    const std::string held = "-P " + std::string(twin) + " -e trace=openat -e inject=openat:signal=STOP:when=1";
    const Outcome outcome = shell(start_stopped("run", held, "$K " + std::string(arguments)) +
                                  "echo -n qqqqqqqqqqqqqqqqq > " + twin + "; kill -CONT $run; wait $run_tracer");
    EXPECT_THAT(outcome, ExitsWith(1));
    EXPECT_THAT(outcome.screen, HasSubstr(says));
    EXPECT_EQ(read_file(twin), "qqqqqqqqqqqqqqqqq");
  }
}

}  // namespace
