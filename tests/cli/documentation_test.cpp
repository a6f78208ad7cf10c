// Every command line of the README and of docs/, run as written on a small tree made for it: each does what its text
// says. The lines are read from the files, so that a line that changes is run as it now stands.

#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/filesystem.h"
#include "foundation/process.h"
#include "foundation/text.h"
#include "support/sandbox.h"

namespace {

// A command line of a document, as it is to be run: the program is $K, an absolute path lies below the test's folder
// (below the pool for a dataset's mount point), and the comment is gone.
struct DocumentLine {
  std::string text;  // as the document has it
  std::string command;
};

// What is made before a line, what it is given on standard input, how it ends, and what shows that it did what its
// text says. A line matches the row of the longest `begins` that starts its command; a line of no row must end with 0.
struct Expectation {
  const char* begins;
  const char* setup = "";
  const char* input = "";
  int status = 0;
  const char* check = "true";     // a bash test; `out` holds what the line printed
  const char* not_run = nullptr;  // why the test leaves the line out
};

constexpr Expectation kReadme[] = {
    {.begins = "./run", .not_run = "it builds the project in its source folder"},
    {.begins = "./check", .not_run = "it runs these tests"},
    {.begins = "$K a backup.zpaq src",
     .setup = "mkdir -p src; echo v1 >src/main.cpp; echo obj >src/lib.o; echo h >src/util.h",
     .check = "$K l backup.zpaq | grep -q ' src/main.cpp$' && $K l backup.zpaq | grep -q ' src/lib.o$'"},
    {.begins = "$K a backup.zpaq src -comment",
     .setup = "echo version2 >src/main.cpp; echo x >src/new.o; echo a >src/added.cpp",
     .check = "$K i backup.zpaq | grep -q '^V00000002 .*<<before the upgrade>>' && ! $K l backup.zpaq | grep -q new.o"},
    {.begins = "$K i backup.zpaq", .check = "[ $(grep -c '^V0000000[12] ' out) = 2 ]"},
    {.begins = "$K l backup.zpaq -until 1",
     .check = "grep -q ' src/main.cpp$' out && grep -q ' src/lib.o$' out && ! grep -q added.cpp out"},
    {.begins = "$K l backup.zpaq -all -only",
     .check = "grep -q '0001|+ src/main.cpp$' out && grep -q '0002|# src/main.cpp$' out && "
              "[ $(grep -c '|[-+#] ' out) = 2 ]"},
    {.begins = "$K x backup.zpaq -to latest/",
     .check = "grep -qx version2 latest/src/main.cpp && [ -e latest/src/added.cpp ]"},
    {.begins = "$K x backup.zpaq -to first/ -until 1",
     .check = "grep -qx v1 first/src/main.cpp && [ ! -e first/src/added.cpp ]"},
    {.begins = "$K x backup.zpaq src/main.cpp -to old-main.cpp -until 1", .check = "grep -qx v1 old-main.cpp"},
    {.begins = "$K t backup.zpaq", .check = "$K t backup.zpaq -all >/dev/null"},
    {.begins = "$K v backup.zpaq",
     .setup = "rm src/new.o",
     .check = "echo changed >src/util.h && ! $K v backup.zpaq >/dev/null && echo h >src/util.h"},
    {.begins = "$K l backup.zpaq src",
     .check = "echo extra >src/extra && ! $K l backup.zpaq src >/dev/null && rm src/extra"},
    {.begins = "$K p backup.zpaq"},
    {.begins = "$K a secret.zpaq src -key",
     .setup = "echo pw >pw.txt",  // for a key given on standard input
     .input = "pw\n",
     .check = "$K l secret.zpaq -key pw >/dev/null && ! $K l secret.zpaq -key wrong >/dev/null"},
    {.begins = "$K x secret.zpaq -to plain/ -key", .input = "pw\n", .check = "diff -r src plain/src"},
    {.begins = "$K password secret.zpaq renewed.zpaq -key -key2",
     .input = "pw\nnew\nnew\n",
     .check = "$K t renewed.zpaq -key new >/dev/null && ! $K t renewed.zpaq -key pw >/dev/null"},
    {.begins = "$K a $PWD/backup/home.zpaq $PWD/home -ifexist $PWD/home/ada",
     .setup = "mkdir -p backup home/ada var/log usr/local/bin; echo doc >home/ada/doc; "
              "printf '#!/bin/sh\\necho \"alert $*\" >>%s/alerts\\n' \"$PWD\" >usr/local/bin/alert; "
              "chmod +x usr/local/bin/alert",
     .check = "$K l backup/home.zpaq | grep -q ' '$PWD/home/ada/doc && ls var/log | grep -q kelvarium && "
              "[ ! -e alerts ]"},
};

// They run beside a pool "srv" that holds the dataset srv/d, which stands for tank/d.
constexpr Expectation kZfs[] = {
    {.begins = "$K zfsbackup $PWD/backup/d.zpaq srv/d -kill",
     .setup = "mkdir -p backup; echo data >/srv/d/f",
     .check = "$K l backup/d.zpaq | grep -q ' 00000001.zfs$'"},
    {.begins = "$K zfsreceive $PWD/backup/d.zpaq srv/restored", .check = "cmp /srv/restored/f /srv/d/f"},
    {.begins = "zfs snapshot srv/d@quobel_base", .check = "$K l d.zpaq | grep -q ' /srv/d/f$'"},
    {.begins = "$K a d.zpaq /srv/d -dataset srv/d",
     .setup = "echo new >/srv/d/g",
     .check = "$K l d.zpaq | grep -q ' /srv/d/g$'"},
    {.begins = "$K x vms.zpaq -only",
     .setup = "snap=/tmp/vz/.zfs/snapshot/quobelproxmox/images/200; mkdir -p $snap; echo disk >$snap/base-200-disk-0; "
              "echo live >$snap/vm-200-disk-1; $K a vms.zpaq /tmp/vz/.zfs/snapshot/quobelproxmox/images >/dev/null",
     .check = "grep -qx disk /tmp/vz/images/200/base-200-disk-0 && [ ! -e /tmp/vz/images/200/vm-200-disk-1 ]"},
};

bool is_command(std::string_view line) {
  for (const char* start : {"kelvarium ", "zfs ", "./run", "./check"}) {
    if (line.starts_with(start)) return true;
  }
  return false;
}

// The words of the line, with its absolute paths moved below the test's folder and the pool's datasets renamed.
std::string adapt(std::string_view line, bool on_pool) {
  std::string command;
  for (std::string word : split_string(line, ' ')) {
    if (word == "kelvarium") word = "$K";
    if (on_pool && word.starts_with("tank/")) word.replace(0, 4, "srv");
    if (on_pool && word.starts_with("/tank/")) word.replace(1, 4, "srv");
    if (word.starts_with('/') && !word.starts_with("/srv/")) word.insert(0, "$PWD");
    command += (command.empty() ? "" : " ") + word;
  }
  return command;
}

// The lines of the blocks of code: fenced ones (a crontab line loses its schedule) and indented ones.
std::vector<DocumentLine> command_lines(const std::string& document, bool on_pool) {
  std::vector<DocumentLine> lines;
  std::string fence;
  bool in_fence = false;
  for (const std::string& line : split_string(document, '\n')) {
    if (line.starts_with("```")) {
      in_fence = !in_fence;
      fence = line.substr(3);
      continue;
    }
    if (!in_fence && !line.starts_with("    ")) continue;
    std::string text = trim_spaces(line.substr(0, line.find(" # ")));
    if (in_fence && fence == "cron") {
      for (int field = 0; field < 5; ++field) text = trim_spaces(text.substr(std::min(text.find(' '), text.size())));
    }
    if (is_command(text)) lines.push_back({text, adapt(text, on_pool)});
  }
  return lines;
}

const Expectation* expectation_of(const std::string& command, std::span<const Expectation> table) {
  const Expectation* found = nullptr;
  for (const Expectation& row : table) {
    const std::string_view begins = row.begins;
    if (command.starts_with(begins) && (found == nullptr || begins.size() > std::string_view(found->begins).size()))
      found = &row;
  }
  return found;
}

// A bash script that runs each line and its check in turn, and stops at the first that fails, naming it.
std::string script_of(const std::vector<DocumentLine>& lines, std::span<const Expectation> table) {
  std::string script = "set -u\nfailed() { echo \"FAILED: $1\"; cat out; exit 1; }\n";
  for (const auto& [text, command] : lines) {
    static constexpr Expectation kAnyLine{.begins = ""};
    const Expectation* row = expectation_of(command, table);
    if (row == nullptr) row = &kAnyLine;
    if (row->not_run != nullptr) continue;
    const std::string name = shell_quote(text);
    script += format_text("{ %s; } >/dev/null 2>&1 || failed %s' (making its tree)'\n",
                          *row->setup ? row->setup : "true", name.c_str());
    script += format_text("status=0; printf %s | { %s; } >out 2>&1 || status=$?\n", shell_quote(row->input).c_str(),
                          command.c_str());
    script += format_text("[ $status = %d ] || failed %s\" (status $status)\"\n", row->status, name.c_str());
    script += format_text("( %s ) >/dev/null 2>&1 || failed %s' (what its text says)'\n", row->check, name.c_str());
  }
  return script + "echo DONE\n";
}

class Documentation : public Sandbox {
 protected:
  static bool has_pool() {
    return fileexists("/sbin/zfs-fuse") && std::system(
                                               "unshare --mount --pid --fork --mount-proc true 2>/dev/null && "
                                               ": <>/dev/fuse 2>/dev/null") == 0;
  }
};

// docs/zfs.md runs beside a pool, which needs zfs-fuse, root and namespaces; the rest runs anywhere.
TEST_F(Documentation, EveryCommandLineDoesWhatItsTextSays) {
  std::string project = shell("cd \"$TESTS/..\" && pwd").screen;
  project.pop_back();
  std::vector<DocumentLine> lines = command_lines(read_file(project + "/README.md"), false);
  std::vector<DocumentLine> pool_lines;
  for (const auto& entry : std::filesystem::directory_iterator(project + "/docs")) {
    const bool is_zfs = entry.path().filename() == "zfs.md";
    for (DocumentLine& line : command_lines(read_file(entry.path()), is_zfs)) {
      (is_zfs ? pool_lines : lines).push_back(std::move(line));
    }
  }
  ASSERT_GE(lines.size(), 15U);
  ASSERT_GE(pool_lines.size(), 5U);

  const Outcome outcome = shell(script_of(lines, kReadme));
  EXPECT_THAT(outcome, ExitsWith(0));
  EXPECT_THAT(outcome.screen, testing::EndsWith("DONE\n"));
  if (!has_pool()) return;
  write_file("story", script_of(pool_lines, kZfs));
  const Outcome on_pool = shell(R"("$TESTS/support/zfs/with-pool" story)");
  EXPECT_THAT(on_pool, ExitsWith(0));
  EXPECT_THAT(on_pool.screen, testing::EndsWith("DONE\n"));
}

}  // namespace
