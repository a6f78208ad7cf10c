#include <map>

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

// A hook that cannot be run is named. A run that would have ended well then ends with warnings, and so calls the hook
// of those, which gets the reason as its argument.
TEST_F(EndOfRun, AHookThatCannotBeRunIsNamed) {
  shell(R"(printf '#!/bin/sh\necho "$1" >>warned\n' >warn.sh; printf '#!/bin/sh\n' >plain.sh; chmod +x warn.sh
           mkdir folder.sh)");
  struct Case {
    std::string arguments;
    int status;
    std::string named, warned;
  };
  const Case cases[] = {
      {"a a.zpaq d -exec_ok missing.sh -exec_warn warn.sh", 1, "-exec_ok script <<missing.sh>> does not exist",
       "the -exec_ok script missing.sh does not exist\n"},
      {"a b.zpaq d -exec_ok plain.sh -exec_warn warn.sh", 1, "-exec_ok script <<plain.sh>> is not executable",
       "the -exec_ok script plain.sh is not executable\n"},
      {"a c.zpaq d -exec_ok folder.sh", 1, "-exec_ok script <<folder.sh>> is not a file", ""},
      {"a d.zpaq d missing -exec_warn plain.sh", 1, "-exec_warn script <<plain.sh>> is not executable", ""},
      {"t missing.zpaq -exec_err missing.sh", 2, "-exec_err script <<missing.sh>> does not exist", ""},
  };
  for (const Case& mistake : cases) {
    SCOPED_TRACE(mistake.arguments);
    shell("rm -f warned");
    const Outcome outcome = run(mistake.arguments);
    EXPECT_THAT(outcome, ExitsWith(mistake.status));
    EXPECT_THAT(outcome.screen, HasSubstr("The " + mistake.named + ", so it was not run\n"));
    EXPECT_EQ(exists("warned") ? read_file("warned") : "", mistake.warned);
  }
}

// Bash: `outlived FILE...` names the processes whose ids the files list that still run two seconds later.
const std::string kOutlived = R"sh(
outlived() {
  local ids end=$((${EPOCHREALTIME/./} + 2000000))  # in microseconds: SECONDS would give as little as one second
  ids=$(cat "$@" | paste -sd,)
  running() { ps -o pid= -p "$ids" >/dev/null; }
  while running && ((${EPOCHREALTIME/./} < end)); do sleep 0.01; done
  ! running || ps -o pid,sid,args -p "$ids"
}
)sh";

// A stopped run ends with warnings, and says so to its hook once, whatever hook it was in, and whatever signal stopped
// it; its first line names the signal and says what became of the version. A hook that runs when the run is stopped
// ends with it, though it ignores the signal; the hook of the stopped run is ended past its bound.
TEST_F(EndOfRun, AStoppedRunCallsTheHookOfItsWarningsOnce) {
  // Each hook notes its process id; one that is deaf then ignores every signal that stops a run, and one that is held
  // waits, as long as it is let.
  shell(R"(for hook in ok warn err; do
             printf '#!/bin/sh\necho $$ >>%s.out\n[ ! -e %s.deaf ] || trap "" INT TERM HUP QUIT PIPE\n' $hook $hook >$hook.sh
             printf '[ ! -e %s.held ] || exec sleep 30\n' $hook >>$hook.sh
           done; chmod +x *.sh; mkfifo in)");
  const std::string hooks = " -exec_ok ok.sh -exec_warn warn.sh -exec_err err.sh";
  const std::string not_committed = "; the version that it was adding is not committed", committed =
                                                                                             "; the version that it "
                                                                                             "added is committed";
  struct Case {
    std::string signal, arguments, held, moment, hooks_called, version;
    std::string whom = "$run";  // or the keeper of the hook, which bears the run's name
    bool deaf = false;
  };
  const std::string keeper = "$(ps -o pid= --ppid $run)";
  const Case cases[] = {
      // In the add, as it reads its input.
      {"TERM", "a a.zpaq in -stdin", "", "test -e a.zpaq", "1 warn.out\n", not_committed},
      {"INT", "a a.zpaq in -stdin", "", "test -e a.zpaq", "1 warn.out\n", not_committed},
      {"HUP", "a a.zpaq in -stdin", "", "test -e a.zpaq", "1 warn.out\n", not_committed},
      {"QUIT", "a a.zpaq in -stdin", "", "test -e a.zpaq", "1 warn.out\n", not_committed},
      {"PIPE", "a a.zpaq in -stdin", "", "test -e a.zpaq", "1 warn.out\n", not_committed},
      // In the hook of each status.
      {"TERM", "a a.zpaq d", "ok", "test -s ok.out", "1 ok.out\n1 warn.out\n", committed},
      {"INT", "t missing.zpaq", "err", "test -s err.out", "1 err.out\n1 warn.out\n", ""},
      {"TERM", "a a.zpaq d missing", "warn", "test -s warn.out", "1 warn.out\n", committed},
      {"TERM", "a a.zpaq d", "ok", "test -s ok.out", "1 ok.out\n1 warn.out\n", committed, keeper},
      {"INT", "t missing.zpaq", "err", "test -s err.out", "1 err.out\n1 warn.out\n", "", keeper},
      // In a hook that ignores the signal.
      {"TERM", "a a.zpaq d", "ok", "test -s ok.out", "1 ok.out\n1 warn.out\n", committed, "$run", true},
      {"QUIT", "t missing.zpaq", "err", "test -s err.out", "1 err.out\n1 warn.out\n", "", "$run", true},
      {"PIPE", "a a.zpaq d missing", "warn", "test -s warn.out", "1 warn.out\n", committed, "$run", true},
  };
  const std::map<std::string, std::string> names = {{"TERM", "SIGTERM"},
                                                    {"INT", "Ctrl-C (SIGINT)"},
                                                    {"HUP", "SIGHUP (its terminal has closed)"},
                                                    {"QUIT", "Ctrl-\\ (SIGQUIT)"},
                                                    {"PIPE", "SIGPIPE (the reader of its output has gone)"}};
  for (const Case& stop : cases) {
    SCOPED_TRACE(stop.signal + " " + stop.arguments + (stop.deaf ? " deaf" : ""));
    // A job that a script starts in the background ignores SIGQUIT unless it is told otherwise.
    const Outcome stopped = shell(
        kOutlived + "rm -f *.out *.held *.deaf a.zpaq; touch " + stop.held + ".held " + (stop.deaf ? stop.held : "") +
        ".deaf\nperl -e '$SIG{QUIT} = \"DEFAULT\"; exec @ARGV' $K " + stop.arguments + hooks +
        " <in >said & run=$!\nend_at_exit $run\nexec 3>in; echo data >&3\n" + "wait_for $run 'the moment to stop' " +
        stop.moment + " || exit 99\n" + R"(start=$SECONDS; kill -)" + stop.signal + " " + stop.whom +
        "; wait $run; echo $?\n((SECONDS - start < " + (stop.deaf ? "5" : "3") + R"()) || echo slow
                                  ! ps -o pid,args -p $(cat *.out | paste -sd,) >/dev/null || echo alive at its end
                                  outlived *.out
                                  for hook in *.out; do echo $(wc -l <$hook) $hook; done
                                  grep -o "Stopped by .*" said)");
    EXPECT_EQ(stopped.screen, "1\n" + stop.hooks_called + "Stopped by " + names.at(stop.signal) + stop.version + "\n")
        << stopped;
  }
  // The hook of a stopped run that does not end.
  const Outcome bounded = shell(R"(rm -f *.out *.deaf a.zpaq; touch warn.held
                                   $K a a.zpaq in -stdin -exec_warn warn.sh <in >said & run=$!; end_at_exit $run
                                   exec 3>in; echo data >&3; wait_for $run 'the add' test -e a.zpaq || exit 99
                                   start=$SECONDS; kill $run; wait $run; echo $? $((SECONDS - start < 15))
                                   grep -c "Ending .*warn.sh" said)");
  EXPECT_EQ(bounded.screen, "1 1\n1\n") << bounded;
  // Stopped by `timeout` while its hook ignores the signal, and killed by it in the hook of the stop, which does too.
  const Outcome killed =
      shell(kOutlived + R"(rm -f *.out *.held *.deaf a.zpaq; touch ok.held ok.deaf warn.held warn.deaf
                                              timeout -k 3 1 $K a a.zpaq d -exec_ok ok.sh -exec_warn warn.sh >said
                                              echo $?; outlived *.out)");
  EXPECT_EQ(killed.screen, "137\n") << killed;
}

// However long a keeper takes to find what it holds, as under load, it ends all of it once the run has gone.
TEST_F(EndOfRun, AKeeperThatIsSlowToLookStillEndsItsCommand) {
  const Outcome outcome = shell(R"(printf '#!/bin/sh\ntrap "" INT TERM HUP\necho $$ >ok.pid\nexec sleep 30\n' >ok.sh
    chmod +x ok.sh
    ASAN_OPTIONS+=:detect_leaks=0 TSAN_OPTIONS+=:report_thread_leaks=0 strace -f -qq -o /dev/null \
      -e trace=getdents64 -e inject=getdents64:delay_exit=150000 \
      sh -c 'echo $$ >run.pid; exec "$0" "$@"' $K a a.zpaq d -exec_ok ok.sh >/dev/null & tracer=$!
    end_at_exit $tracer
    wait_for $tracer 'the hook' test -s ok.pid || exit 99
    kill -KILL $(<run.pid)
    end=$((SECONDS + 10))
    while kill -0 $(<ok.pid) 2>/dev/null && ((SECONDS < end)); do sleep 0.1; done
    ps -o args= -p $(<ok.pid))");
  EXPECT_EQ(outcome.screen, "") << outcome;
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

// A reader that goes away stops the run as SIGTERM does: it calls the hook of its warnings, and leaves the archive with
// the versions that it had, and at most an unfinished one that the next add writes over.
TEST_F(EndOfRun, AReaderThatGoesAwayStopsTheRun) {
  ASSERT_THAT(shell(R"($K a a.zpaq d >/dev/null
                       for hook in ok warn; do printf '#!/bin/sh\necho %s >>hooks\n' $hook >$hook.sh; done
                       chmod +x *.sh)"),
              ExitsWith(0));
  const Outcome outcome = shell(R"(mkfifo in out
    $K a a.zpaq piped -stdin -debug3 -exec_ok ok.sh -exec_warn warn.sh -output log <in >out & add=$!
    end_at_exit $add
    exec 3>in 4<out
    read -r -N 1 <&4
    exec 4<&-
    head -c 30M /dev/urandom >&3 2>/dev/null; exec 3>&-
    wait $add; echo $?
    cat hooks; grep -o "Stopped by .*" log)");
  EXPECT_EQ(outcome.screen,
            "1\nwarn\nStopped by SIGPIPE (the reader of its output has gone); the version that it was adding is not "
            "committed\n")
      << outcome;
  EXPECT_THAT(run("t a.zpaq"), ExitsWith(0));
  EXPECT_THAT(run("i a.zpaq").screen, HasSubstr("\n1 versions, "));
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
