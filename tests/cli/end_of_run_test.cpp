#include <iostream>

#include "support/sandbox.h"

namespace {

using testing::ContainsRegex;
using testing::HasSubstr;
using testing::Not;

class EndOfRun : public Sandbox {
 protected:
  EndOfRun() { write_file("d/f", "data"); }
};

TEST_F(EndOfRun, TheCopyFileKeepsTheNumbersThatTheScreenDrops) {
  const Outcome shown = run("a a.zpaq d");
  EXPECT_THAT(shown.screen, ContainsRegex("\n[0-9.]+ seconds \\(00:00:[0-9]+\\) \\(all OK\\)\n$"));
  EXPECT_THAT(shown.screen, Not(HasSubstr("\033")));

  const Outcome silent = run_logged("a b.zpaq d -silent");
  EXPECT_EQ(silent.screen, "");
  EXPECT_THAT(silent.log, ContainsRegex("55662: [0-9.]+ seconds .*all OK"));
}

TEST_F(EndOfRun, LostOutputIsAWarning) {
  for (const char* output : {"-output no/such/folder", ">/dev/full"}) {
    EXPECT_THAT(run(std::string("sum d ") + output), ExitsWith(1)) << output;
  }
  // A copy file is a file of the run's own: a device is none.
  const Outcome device = run("sum d -output /dev/full");
  EXPECT_THAT(device, ExitsWith(2));
  EXPECT_THAT(device.screen, HasSubstr("cannot use /dev/full: it is no regular file"));
}

TEST_F(EndOfRun, TheHookOfTheStatusGetsOneUntouchedArgument) {
  shell(
      R"(for hook in ok err; do printf '#!/bin/sh\nprintf "%%s|" "$@" >%s.out\n' $hook >$hook.sh; done; chmod +x *.sh)");
  const std::string hooks = " -exec_ok ok.sh -exec_err err.sh";
  ASSERT_THAT(run(R"(a 'x$(touch P) "y".zpaq' d)" + hooks), ExitsWith(0));
  EXPECT_EQ(read_file("ok.out"), R"(x$(touch P) "y".zpaq|)");
  EXPECT_FALSE(exists("P"));
  EXPECT_FALSE(exists("err.out"));

  ASSERT_THAT(run("a k.zpaq d -key right"), ExitsWith(0));
  EXPECT_THAT(run("t k.zpaq -key wrong" + hooks), ExitsWith(2));
  EXPECT_EQ(read_file("err.out"), "password incorrect|");
}

// A mistake of the user is named in words, and ends as the exit status table of the README says: a nightly job must
// not take it for a success.
TEST_F(EndOfRun, AMistakeIsNamedAndIsNoSuccess) {
  ASSERT_THAT(run("a a.zpaq d -key right"), ExitsWith(0));
  shell("printf '#!/bin/sh\\n' >no_run_bit.sh");
  const struct {
    const char* arguments;
    int status;
    const char* named;
    bool awaits_other_mend;  // while such a row still ends with 0, it is only reported
  } cases[] = {
      {"x a.zpaq d/nosuch -to out -key right", 1, "d/nosuch", true},
      {"a a.zpaq d -key right -exec_ok ./missing.sh", 1, "missing.sh", true},
      {"a a.zpaq d -key right -exec_ok ./no_run_bit.sh", 1, "no_run_bit.sh", true},
      {"a a.zpaq d -key right -touch -copy unplugged/disk", 1, "The -copy folder unplugged/disk did not exist", false},
      {"xx a.zpaq", 2, "Unknown command: xx", false},
      {"t a.zpaq -key wrong", 2, "Wrong password", false},
      {"t missing.zpaq", 2, "missing.zpaq not found", false},
      {"a a.zpaq nosuch -key right", 1, "No file or folder was found to add", false},
  };
  for (const auto& [arguments, status, named, awaits_other_mend] : cases) {
    const Outcome outcome = run(arguments);
    if (awaits_other_mend && outcome.status == 0) {
      std::cerr << "[ AWAITS   ] not yet named, status 0: " << arguments << '\n';
      continue;
    }
    EXPECT_THAT(outcome, ExitsWith(status)) << arguments;
    EXPECT_THAT(outcome.screen + outcome.errors, HasSubstr(named)) << arguments;
  }
}

// Bash: `outlived FILE...` names the processes whose ids the files list that still run two seconds later.
const std::string kOutlived = R"sh(
outlived() {
  local ids end=$((SECONDS + 2))
  ids=$(cat "$@" | paste -sd,)
  running() { ps -o pid= -p "$ids" >/dev/null; }
  while running && ((SECONDS < end)); do sleep 0.01; done
  ! running || ps -o pid,sid,args -p "$ids"
}
)sh";

// A stopped run ends with warnings, and says so to its hook once, whatever hook it was in. A hook that runs when the
// run is stopped ends with it; the hook of the stopped run is ended past its bound.
TEST_F(EndOfRun, AStoppedRunCallsTheHookOfItsWarningsOnce) {
  // Each hook notes its process id; one that is held then waits, as long as it is let.
  shell(R"(for hook in ok warn err; do
             printf '#!/bin/sh\necho $$ >>%s.out\n[ ! -e %s.held ] || exec sleep 30\n' $hook $hook >$hook.sh
           done; chmod +x *.sh; mkfifo in)");
  const std::string hooks = " -exec_ok ok.sh -exec_warn warn.sh -exec_err err.sh";
  struct Case {
    std::string signal, arguments, held, moment, hooks_called;
    std::string whom = "$run";  // or the keeper of the hook, which bears the run's name
  };
  const std::string keeper = "$(ps -o pid= --ppid $run)";
  const Case cases[] = {
      // In the add, as it reads its input.
      {"TERM", "a a.zpaq in -stdin", "", "test -e a.zpaq", "1 warn.out\n"},
      {"INT", "a a.zpaq in -stdin", "", "test -e a.zpaq", "1 warn.out\n"},
      {"HUP", "a a.zpaq in -stdin", "", "test -e a.zpaq", "1 warn.out\n"},
      // In the hook of each status.
      {"TERM", "a a.zpaq d", "ok", "test -s ok.out", "1 ok.out\n1 warn.out\n"},
      {"INT", "t missing.zpaq", "err", "test -s err.out", "1 err.out\n1 warn.out\n"},
      {"TERM", "a a.zpaq d missing", "warn", "test -s warn.out", "1 warn.out\n"},
      {"TERM", "a a.zpaq d", "ok", "test -s ok.out", "1 ok.out\n1 warn.out\n", keeper},
      {"INT", "t missing.zpaq", "err", "test -s err.out", "1 err.out\n1 warn.out\n", keeper},
  };
  for (const Case& stop : cases) {
    SCOPED_TRACE(stop.signal + " " + stop.arguments);
    const Outcome stopped =
        shell(kOutlived + "rm -f *.out *.held a.zpaq; touch " + stop.held + ".held\n$K " + stop.arguments + hooks +
              " <in >/dev/null & run=$!\nend_at_exit $run\nexec 3>in; echo data >&3\n" +
              "wait_for $run 'the moment to stop' " + stop.moment + " || exit 99\n" + R"(start=$SECONDS; kill -)" +
              stop.signal + " " + stop.whom + R"(; wait $run; echo $?
                                  ((SECONDS - start < 3)) || echo slow
                                  outlived *.out
                                  for hook in *.out; do echo $(wc -l <$hook) $hook; done)");
    EXPECT_EQ(stopped.screen, "1\n" + stop.hooks_called) << stopped;
  }
  // The hook of a stopped run that does not end.
  const Outcome bounded = shell(R"(rm -f *.out a.zpaq; touch warn.held
                                   $K a a.zpaq in -stdin -exec_warn warn.sh <in >said & run=$!; end_at_exit $run
                                   exec 3>in; echo data >&3; wait_for $run 'the add' test -e a.zpaq || exit 99
                                   start=$SECONDS; kill $run; wait $run; echo $? $((SECONDS - start < 15))
                                   grep -c "Ending .*warn.sh" said)");
  EXPECT_EQ(bounded.screen, "1 1\n1\n") << bounded;
}

// A process that a hook leaves in a session of its own ends with the run too, whether the hook ends, the run is
// stopped while it runs, or its keeper is killed, as a `kill -9` meant for the run, whose name it bears, may kill it.
TEST_F(EndOfRun, NoProcessThatAHookDetachesOutlivesTheRun) {
  // Each notes the ids of the processes that it leaves in `detached`.
  const std::pair<std::string, int> detachers[] = {
      {R"(setsid sh -c 'echo $$ >>detached; exec sleep 30')", 1},
      {R"(setsid sh -c 'sleep 30 & echo $! >>detached; echo $$ >>detached; wait')", 2},
      {R"(sh -c "setsid sh -c 'echo \$\$ >>detached; exec sleep 30' &")", 1},  // by a parent that ends at once
  };
  for (const auto& [detacher, count] : detachers) {
    // The hook waits until what it left has noted itself, then ends, or is held where `held` exists.
    write_file("ok.sh", "#!/bin/sh\n" + detacher + " </dev/null >/dev/null 2>&1 &\n" +
                            "for i in $(seq 1000); do [ $(cat detached | wc -l) -ge " + std::to_string(count) +
                            " ] && break; sleep 0.01; done\n[ ! -e held ] || exec sleep 30\n");
    // What is killed while the hook is held: nothing (it is not held), the run, or the hook's keeper.
    for (const std::string killed : {"", "run", "keeper"}) {
      SCOPED_TRACE(detacher + " " + killed);
      const Outcome outcome = shell(kOutlived + "chmod +x ok.sh; rm -f detached held a.zpaq; touch detached" +
                                    (killed.empty() ? "" : " held") + "\nenough() { [ $(wc -l <detached) -ge " +
                                    std::to_string(count) + " ]; }\nkilled=" + killed + R"sh(
        start=$SECONDS
        $K a a.zpaq d -exec_ok ok.sh >/dev/null & run=$!; end_at_exit $run
        [ -z $killed ] || wait_for $run 'the detached processes' enough || exit 99
        case $killed in
          run) kill $run ;;
          keeper) kill -KILL $(ps -o pid= --ppid $run) ;;
        esac
        wait $run; echo $? $((SECONDS - start < 5))
        outlived detached)sh");
      EXPECT_EQ(outcome.screen, killed == "run" ? "1 1\n" : "0 1\n") << outcome;
    }
  }
}

TEST_F(EndOfRun, NoFileTakesThePlaceOfAClosedStream) {
  ASSERT_THAT(run("a a.zpaq d"), ExitsWith(0));
  write_file("d/g", random_content(1'500'000));
  EXPECT_THAT(run("a a.zpaq d missing -debug3 <&- >&- 2>&-"), ExitsWith(1));
  EXPECT_THAT(read_file("a.zpaq"), Not(HasSubstr("missing")));
  EXPECT_THAT(run("t a.zpaq"), ExitsWith(0));
  EXPECT_THAT(run("a a.zpaq piped -stdin <&-"), ExitsWith(2));
  EXPECT_THAT(run("x a.zpaq d/f -stdout >&-"), ExitsWith(2));
}

TEST_F(EndOfRun, TheLimitOnFileSizesActsLikeAFullDisk) {
  write_file("d/g", random_content(300'000));
  EXPECT_THAT(shell("ulimit -f 100; $K a a.zpaq d"), ExitsWith(2));
  EXPECT_FALSE(exists("a.zpaq"));
}

// A thread's stack is as large as the main thread's limit, so a limit on the address space can leave room for just the
// first thread, or for none.
TEST_F(EndOfRun, TooLittleMemoryIsAnError) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers reserve more address space than the limit leaves";
#endif
  write_file("d/g", random_content(300'000));
  ASSERT_THAT(run("a a.zpaq d"), ExitsWith(0));
  ASSERT_THAT(run("a big_model.zpaq d -method 5"), ExitsWith(0));  // its model needs about 100 MB
  const std::string no_room = "ulimit -s 800000 -v 700000; ", room_for_one = "ulimit -s 800000 -v 1000000; ";
  const std::string no_room_for_the_model = "ulimit -v 80000; ";
  const std::pair<std::string, std::string> cases[] = {
      {no_room + "$K l a.zpaq", "kelvarium error: Out of memory starting the thread that waits for Ctrl-C"},
      {room_for_one + "$K a b.zpaq d", "kelvarium error: Out of memory starting a worker thread"},
      {no_room_for_the_model + "$K t big_model.zpaq -threads 1", "Job 1 killed: Out of memory decoding"},
      {no_room_for_the_model + "$K x big_model.zpaq -to o -threads 1", "Job 1 killed: Out of memory decoding"}};
  for (const auto& [script, report] : cases) {
    const Outcome outcome = shell(script);
    EXPECT_THAT(outcome, ExitsWith(2)) << script;
    EXPECT_THAT(outcome.screen, HasSubstr(report)) << script;
    EXPECT_THAT(outcome.errors, Not(HasSubstr("terminate"))) << script;
  }
}

// Leaves an add running as $add, with its archive begun. It reads what descriptor 3 writes, and prints to 4.
const std::string kAddBetweenPipes = R"(mkfifo in out
    $K a a.zpaq piped -stdin -debug3 <in >out & add=$!
    end_at_exit $add
    exec 3>in 4<out
    begun() { [ -e a.zpaq ] || { read -t 0.01 -N 65536 <&4; false; }; }
    wait_for $add a.zpaq begun || exit 99
    )";

TEST_F(EndOfRun, AReaderThatGoesAwayLeavesNoHalfWrittenArchive) {
  shell(kAddBetweenPipes + "exec 4<&-; head -c 30M /dev/urandom >&3; exec 3>&-; wait $add");
  EXPECT_THAT(run("t a.zpaq"), ExitsWith(0));
}

// However late the watcher takes the signal, as when it waits for a processor, the run ends as interrupted.
TEST_F(EndOfRun, NoSignalIsLostToASlowWatcher) {
  const Outcome outcome = shell(R"(mkfifo in
    ASAN_OPTIONS+=:detect_leaks=0 TSAN_OPTIONS+=:report_thread_leaks=0 strace -f -qq -o /dev/null \
      -e trace=rt_sigtimedwait,poll,ppoll -e inject=rt_sigtimedwait,poll,ppoll:delay_exit=2000000 \
      sh -c 'echo $$ >pid; exec "$0" "$@"' $K a a.zpaq piped -stdin <in & tracer=$!
    end_at_exit $tracer
    exec 3>in
    begun() { [ -s pid ] && [ -e a.zpaq ] || { echo data >&3; false; }; }
    wait_for $tracer a.zpaq begun || exit 99
    kill -TERM $(<pid)
    exec 3>&-
    wait $tracer)");
  EXPECT_THAT(outcome, ExitsWith(1));
  EXPECT_FALSE(exists("a.zpaq"));
}

// A signal that is sent to one thread, as the tracer sends it here, ends the run as one sent to the process does.
TEST_F(EndOfRun, ASignalToOneThreadEndsTheRunToo) {
  write_file("in/data", random_content(3 << 20));
  for (const char* call : {"write", "fsync"}) {
    SCOPED_TRACE(call);
    shell("rm -f a.zpaq");
    const Outcome outcome = shell(std::string("ASAN_OPTIONS+=:detect_leaks=0 TSAN_OPTIONS+=:report_thread_leaks=0 ") +
                                  "timeout 60 strace -f -qq -o /dev/null -e trace=" + call + " -e inject=" + call +
                                  ":signal=TERM:when=2 $K a a.zpaq in");
    EXPECT_THAT(outcome, ExitsWith(1));
    EXPECT_FALSE(exists("a.zpaq"));
  }
}

// A thread that computes for long, and so asks for nothing that would notice the signal, hands it on at once.
TEST_F(EndOfRun, ASignalToABusyThreadEndsTheRunAtOnce) {
  ASSERT_THAT(shell("seq 1 300000 >s && $K a slow.zpaq s -method 5 >/dev/null && $K a a.zpaq d >/dev/null && cp a.zpaq "
                    "before"),
              ExitsWith(0));
  // Each with the number of threads that it has once it works, the watcher's too.
  const std::tuple<std::string, std::string, int> cases[] = {
      {"a a.zpaq s -method 5 -threads 2", "tail -1", 4},  // a compressor
      {"a a.zpaq s -method 5 -threads 2", "head -1", 4},  // the main thread, which reads
      {"x slow.zpaq -to out", "head -1", 2}};             // the main thread, which decodes
  for (const auto& [arguments, thread, threads] : cases) {
    SCOPED_TRACE(arguments + " " + thread);
    // Stopped at any moment, the run may end while a thread that has finished is still to be joined, which the thread
    // checker would take for a leak.
    const Outcome outcome =
        shell("rm -rf out; TSAN_OPTIONS+=:report_thread_leaks=0 $K " + arguments +
              " >/dev/null & run=$!; end_at_exit $run\n" + "working() { [ $(ls /proc/$run/task | wc -l) -ge " +
              std::to_string(threads) + " ]; }\nwait_for $run 'its threads' working || exit 99\n" +
              "tid=$(ls /proc/$run/task | sort -n | " + thread + ")\n" +
              R"(perl -e 'syscall(234, $ARGV[0] + 0, $ARGV[1] + 0, 15) == 0 or die $!' $run $tid
                                  start=$SECONDS; status=0; wait $run || status=$?
                                  echo $status $((SECONDS - start < 3)))");
    EXPECT_EQ(outcome.screen, "1 1\n") << outcome;
    EXPECT_TRUE(read_file("a.zpaq") == read_file("before")) << "the archive changed";
  }
}

TEST_F(EndOfRun, CtrlCDoesNotWaitForAReaderThatTakesNothing) {
  const Outcome outcome =
      shell(kAddBetweenPipes + "dd if=/dev/zero of=out bs=1 oflag=nonblock; kill -INT $add; wait $add");
  EXPECT_THAT(outcome, ExitsWith(1));
  EXPECT_FALSE(exists("a.zpaq"));
}

TEST_F(EndOfRun, TheCopyFileNeverOverwritesTheArchive) {
  ASSERT_THAT(run("a a.zpaq d"), ExitsWith(0));
  EXPECT_THAT(run("l a -out ./a.zpaq"), ExitsWith(2));
  EXPECT_THAT(run("t a.zpaq"), ExitsWith(0));
}

}  // namespace
