// autotest, b and update. The full self-test takes too long to be among them.

#include "support/sandbox.h"

using testing::AllOf;
using testing::ContainsRegex;
using testing::HasSubstr;
using testing::Not;

namespace {

using Autotest = Sandbox;

TEST_F(Autotest, QuickModeShowsTheDigestsOfItsChunk) {
  const Outcome outcome = run("autotest");
  EXPECT_THAT(outcome, ExitsWith(0));
  // SHA-1 of the five bytes ABCDE. Both ways of feeding the hash must arrive at this one value.
  const std::string sha1 = "7BE07AAF460D593A323D0DB33DA05B64BFDCB3A5";
  EXPECT_THAT(outcome.screen, AllOf(HasSubstr("chunksize 5: ABCDE\n"), HasSubstr("CRC-32: 72D31AD5"),
                                    HasSubstr("CRC-32C: B6AFE183"), HasSubstr("XXHASH64Y: E47599E7C7CEF609"),
                                    HasSubstr("SHA1-PUT: " + sha1), HasSubstr("SHA1-WRITE: " + sha1)));
  EXPECT_THAT(run("autotest -n 1000001"), ExitsWith(2));
}

TEST_F(Autotest, RefusesUnsafeAndOccupiedFolders) {
  // The inner quotes are for the sandbox's shell: the space, the semicolon and the $(id) reach the
  // program as plain characters of a path. The listing afterwards shows that a refused call
  // creates nothing.
  for (const char* to : {"relative", "\"$PWD/a b\"", "\"$PWD\"/'a;b'", "\"$PWD\"/'$(id)'"})
    EXPECT_THAT(run(std::string("autotest -to ") + to), ExitsWith(2)) << to;
  EXPECT_EQ(shell("ls").screen, "");

  write_file("used/file", "data");
  EXPECT_THAT(run("autotest -to $PWD/used"), ExitsWith(1));
  // A link to the occupied folder is refused like the folder itself.
  EXPECT_THAT(shell("ln -s used link; $K autotest -to $PWD/link"), ExitsWith(1));
  EXPECT_EQ(shell("ls used").screen, "file\n");
}

TEST_F(Autotest, TheScriptRunsUnderAnyProgramPathAndFindsSelfNamedFiles) {
  // The folder name contains a space, a double quote and a dollar sign, which would break a script
  // that held the program's path unquoted.
  EXPECT_THAT(shell(R"(mkdir 'a "$b' && cp "$K" 'a "$b/k' && 'a "$b/k' autotest -to "$PWD/t")"), ExitsWith(0));
  EXPECT_EQ(shell("ls t; stat -c %a t/dotest.sh").screen, "dotest.sh\nsha256.zpaq\n700\n");

  // The first three lines need no test files.
  EXPECT_THAT(shell("head -3 t/dotest.sh | sh").screen, HasSubstr("NOT renamed files  256"));
  // sha256sum prints the digest, two spaces and the name. The back-reference counts only lines
  // where both are equal, and tr has brought the hex letters of both to upper case first.
  EXPECT_EQ(shell("cd t/te && sha256sum * | tr a-f A-F | grep -c '^\\(.*\\)  \\1$'").screen, "256\n");
}

using Benchmark = Sandbox;

TEST_F(Benchmark, OneAlgorithmHasNoIndex) {
  const Outcome single = run("b -n 1 -sha256");
  EXPECT_THAT(single, ExitsWith(0));
  EXPECT_THAT(single.screen, AllOf(ContainsRegex("SHA-256: +[0-9.]+ [KMG]B/s \\(done"), Not(HasSubstr("tamloomips"))));
}

TEST_F(Benchmark, AllThreadsGiveAnIndex) {
  const Outcome outcome = run("b -n 1 -all -threads 2 -minsize 4000");
  EXPECT_THAT(outcome, ExitsWith(0));
  EXPECT_THAT(outcome.screen, AllOf(ContainsRegex("Thread 01 [0-9]+ s +SHA-3"), HasSubstr("multi thread index"),
                                    HasSubstr("AMD-7950X3D      (phy) 16 ")));
}

TEST_F(Benchmark, Refusals) {
  // A -minsize of 2000000001 is refused here, while 2000000000 gets as far as the allocation in
  // the run below.
  for (const char* options : {"-n 1000", "-minsize 7", "-minsize 2000000001", "-quick"})
    EXPECT_THAT(run(std::string("b ") + options), ExitsWith(1)) << options;
  // Buffers of 200 TB in all, more than any machine has free.
  const Outcome outcome = run("b -all -t100000 -minsize 2000000000 -n 1 -sha256");
  EXPECT_THAT(outcome, ExitsWith(1));
  // No thread may have reported anything before the allocation failed.
  EXPECT_THAT(outcome.screen, AllOf(HasSubstr("cannot alloc the buffer"), Not(HasSubstr("Thread"))));
}

// Runs update against a small web host on the loopback address of a private network, so no test
// depends on the real one. Where the system does not allow such a network, SetUp skips the tests.
class Update : public Sandbox {
 protected:
  void SetUp() override {
    if (with_host("true").status != 0) GTEST_SKIP() << "no private network can be set up here";
  }

  // unshare gives the command its own user and network namespaces, with root rights inside them.
  // TMPDIR points into the sandbox, so that listing tmp shows whether the program left a temporary
  // file.
  Outcome with_host(const std::string& command) const {
    return shell("mkdir -p tmp; TMPDIR=tmp unshare -rn perl \"$TESTS/support/update_host.pl\" " + command);
  }
  // The text given becomes the version file that the host answers with.
  Outcome check(const std::string& version_file) const {
    write_file("version", version_file);
    return with_host("\"$K\" update http://127.0.0.1/v http://127.0.0.1/e -debug");
  }

  const std::string hash_ = std::string(64, 'a');
};

TEST_F(Update, ComparesVersionsByTheirNumbers) {
  const std::pair<const char*, const char*> cases[] = {{"60.1h", "NOTHING TO DO"},  {"59.9z", "NOTHING TO DO"},
                                                       {"9.10z", "NOTHING TO DO"},  {"60.1i", "PLEASE UPDATE"},
                                                       {"60.10a", "PLEASE UPDATE"}, {"100.0a", "PLEASE UPDATE"}};
  // Number and letter are compared part by part, not as text. 9.10z is older than 60.1h although 9
  // sorts after 6, 100.0a is newer although 1 sorts before 6, and 60.10a beats 60.1h because 10
  // exceeds 1. The version stands on the last line, and the carriage return after it must not
  // reach the screen.
  for (const auto& [version, verdict] : cases) {
    const Outcome outcome = check("older lines\n" + hash_ + " *" + version + " (2024-07-01)\r\n");
    EXPECT_THAT(outcome, ExitsWith(0));
    EXPECT_THAT(outcome.screen, AllOf(HasSubstr(verdict), HasSubstr(std::string(version) + " (2024-07-01)\n")));
  }
  EXPECT_THAT(read_file("request"), ContainsRegex("^GET /v\\?[A-Za-z0-9]{10} HTTP/1.1\r\nHost: 127.0.0.1\r\n"));
  EXPECT_EQ(shell("ls tmp").screen, "");
}

TEST_F(Update, AMalformedAnswerIsAnError) {
  const std::string tail = " *60.1i (2024-07-01)";
  const std::pair<std::string, const char*> cases[] = {{"g" + hash_.substr(1) + tail, "96048"},
                                                       {hash_ + "_*60.1i (2024-07-01)", "96055"},
                                                       {hash_ + "  60.1i (2024-07-01)", "96061"},
                                                       {hash_ + tail + "long", "96014"},
                                                       {hash_ + " *(((((((2024-07-01)", "decode version failed"},
                                                       {"\033[2J\n" + hash_ + tail, "96080"},
                                                       {std::string(100'000, 'a'), "96140"},
                                                       {"short", "94315"}};
  // Each answer breaks one rule: a digit that is not hexadecimal, a wrong separator, text after
  // the date, an unreadable version, an escape sequence on an earlier line, too much data or too
  // little. The expected messages differ, so a case passes only if the intended check caught it.
  for (const auto& [text, message] : cases) {
    const Outcome outcome = check(text);
    EXPECT_THAT(outcome, ExitsWith(2));
    EXPECT_THAT(outcome.screen, HasSubstr(message));
  }
  EXPECT_EQ(shell("ls tmp").screen, "");
}

TEST_F(Update, AnInterruptedDownloadLeavesNoFile) {
  shell("mkfifo version");  // the host waits for its answer for ever
  for (const char* signal : {"INT", "TERM", "HUP"}) {
    // The signal is sent only once the request has reached the host, when the program is waiting
    // for the answer. Status 99 marks a request that never came. Removing the request file keeps
    // the next round from mistaking it for its own. The expected 1 is the program's own exit; a
    // death by INT would show as 130.
    const Outcome outcome = with_host(std::string("bash -c '\"$K\" update http://127.0.0.1/v http://127.0.0.1/e & ") +
                                      "end_at_exit $!; wait_for $! request test -s request || exit 99; rm request; " +
                                      "kill -" + signal + " $!; wait $!'");
    EXPECT_THAT(outcome, ExitsWith(1)) << signal;
    EXPECT_EQ(shell("ls tmp").screen, "") << signal;
  }
}

TEST_F(Update, AnAddressThatCannotBeUsedIsAnError) {
  const std::pair<const char*, const char*> cases[] = {{"", "94506"},
                                                       {"http://127.0.0.2/v http://h/e", "94520"},
                                                       {"https://127.0.0.1/v http://h/e", "94485"},
                                                       {"http://h http://h/e", "94581"},
                                                       {"http://h/v http://h/e/", "94647"}};
  // In turn: no addresses, one where no host answers, https instead of http, an address without a
  // path, and a download address that ends without a file name.
  for (const auto& [addresses, message] : cases) {
    const Outcome outcome = with_host(std::string("\"$K\" update ") + addresses + " -debug");
    EXPECT_THAT(outcome, ExitsWith(2));
    EXPECT_THAT(outcome.screen, HasSubstr(message));
  }
}

}  // namespace
