// A file that a scan found is read only while it is that file, and a change while it is read shows.

#include <string>

#include "support/sandbox.h"
#include "support/stopped_run.h"

namespace {

using testing::HasSubstr;
using testing::Not;

constexpr const char* kSecret = "root-only-secret";

// m/a is read before m/home/f, whose 17 bytes are as long as the private file beside the folder.
class ScannedFiles : public Sandbox {
 protected:
  ScannedFiles() {
    write_file("m/a", "alpha");
    write_file("m/home/f", "ppppppppppppppppp");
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
      "python3 -c 'import socket; socket.socket(socket.AF_UNIX).bind(\"m/home/new\")'",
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
  };
  for (const auto& [arguments, afterwards] : commands) {
    for (const char* swap : swaps) {
      SCOPED_TRACE(std::string(arguments) + ": " + swap);
      shell("rm -rf s t out x.zpaq m/home/f; echo -n ppppppppppppppppp > m/home/f");
      const Outcome outcome = shell(swapped_run(arguments, swap));
      EXPECT_THAT(outcome, ExitsWith(1));
      EXPECT_THAT(outcome.screen + outcome.errors, HasSubstr("m/home/f is no longer the file that was scanned"));
      EXPECT_THAT(outcome.screen, Not(HasSubstr("(all OK)")));
      EXPECT_THAT(shell(afterwards + std::string(" 2>/dev/null; true")).screen, Not(HasSubstr(kSecret)));
    }
  }
}

}  // namespace
