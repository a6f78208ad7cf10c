/*
 * Prepares the folder for a self-test that the user runs later as a shell script. check() refuses
 * a folder with an unsuitable name or with data in it, write_archive() packs small files named by
 * their own hash, write_test_file() adds numbered files, and write_script() leaves the script that
 * works on all of them. The folder's path goes into that script partly without quotes, so the
 * check of its name has to come before the rest.
 */
#include "selftest/test_folder.h"

#include <unistd.h>

#include <algorithm>
#include <utility>

#include "foundation/console.h"
#include "foundation/filesystem.h"
#include "foundation/numbers.h"
#include "foundation/paths.h"
#include "foundation/process.h"
#include "foundation/run_end.h"
#include "foundation/text.h"
#include "hash/hasher.h"
#include "scan/folder_scanner.h"
#include "selftest/test_script.h"

namespace selftest {
namespace {

constexpr int kArchivedFiles = 256;

// The cast keeps bytes from 0x80 up, as in UTF-8 names, from turning negative where char is signed
// and passing for control characters.
bool is_special_to_shell(char c) {
  return static_cast<unsigned char>(c) < ' ' || contains("\"'`$\\|&;<>()*?[]{}!", std::string_view(&c, 1));
}

// The file is closed inside the try, so that a FileError from closing also gives false instead of
// escaping.
[[nodiscard]] bool write_whole_file(const std::string& path, std::string_view content, mode_t mode = 0666) try {
  File file = File::create(path, mode);
  if (!file) return false;
  file.write(content);
  file.close();
  return true;
} catch (const FileError&) {
  return false;
}

// Every length is another, and every byte value occurs.
bool write_self_named_files(const std::string& folder) {
  std::string content;
  // The content grows by one byte a round: the first file holds the byte 0, the last one the 256
  // bytes from 0 to 255.
  for (int byte = 0; byte < kArchivedFiles; ++byte) {
    content += static_cast<char>(byte);
    if (!write_whole_file(folder + hash_of_buffer(kHashSha256, content), content)) return false;
  }
  return true;
}

}  // namespace

TestFolder::TestFolder(const std::string& folder, std::string program)
    : folder_(add_trailing_slash(folder)), program_(std::move(program)) {}

int TestFolder::check_name() const {
  if (!folder_.starts_with('/')) {
    print_message("33774: on non-Win full path required: -to /tmp/testfolder is OK    -to ./testdir NOT GOOD\n");
    return kStatusError;
  }
  print_debug2("54840: outfolder <<%s>>\n", folder_.c_str());
  if (!contains(folder_, " ") && std::ranges::none_of(folder_, is_special_to_shell)) return kStatusOk;
  print_message("33131: -to folder cannot contain spaces%s\n", contains(folder_, " ") ? "" : " or shell characters");
  return kStatusError;
}

int TestFolder::check() const {
  // The name comes first, since the next step may already write into the folder.
  if (const int status = check_name(); status != kStatusOk) return status;
  if (!saggiascrivibilitacartella(folder_)) {
    print_message("33607: cannot write test data into -to\n");
    return kStatusError;
  }
  print_debug3("54860: saggiascrivibilitacartella OK |%s|\n", folder_.c_str());

  const FolderSize size = getfoldersize(FileSelection::everything(), folder_);
  if (size.found_anything()) {
    print_debug3("54869: getfoldersize OK, tofoldersize %s\n", format_thousands(size.bytes).c_str());
  } else {
    print_debug("54880: getfoldersize failed!\n");
  }
  // A folder where nothing was found passes, but one that could not be read completely does not,
  // as it may hold data that was not counted.
  if (size.bytes == 0 && !size.incomplete) return kStatusOk;
  print_message("33617: WARNING the folder <<%s>> Must be empty. Quit\n\n\n", folder_.c_str());
  return kStatusWarning;
}

// The add runs as a process of its own: it needs another current folder, and none of this run's options.
int TestFolder::write_archive() const {
  print_message("54840: Creating autotest folder in <<%s>>\n", folder_.c_str());
  const std::string archive = folder_ + "sha256.zpaq";
  // The process number keeps two runs on the same folder from sharing a staging folder.
  const std::string staging = folder_ + format_text("sha256.%d/", getpid());
  // Keeps its status of -1 when the files could not be written and the add never ran.
  ShellResult add{.status = -1};
  // The cd makes the shell expand * to bare file names, so the archive holds no path; ../ then
  // puts the archive into the test folder itself.
  if (make_dirs(staging) && write_self_named_files(staging))
    add = run_popen("cd " + shell_quote(staging) + " && " + shell_quote(program_) + " a ../sha256.zpaq *");
  // The deletion stands first so that the staging folder also goes when the add has failed.
  if (delete_tree(staging) && add.succeeded()) return kStatusOk;
  print_raw(add.output);
  print_message("33639: CANNOT OPEN outfile %s\n", archive.c_str());
  return kStatusError;
}

void TestFolder::write_test_file(int iteration, int pass, std::string_view content) {
  // The file number runs on through all passes and iterations and starts at 1. The script relies
  // on this when it extracts 00/0770/00771.dat.
  const std::string path = folder_ + format_text("%02d/%04d/%05d.dat", iteration, pass, ++file_count_);
  if (file_count_ % 100 == 0) print_message("54968: Test file %s\r", path.c_str());
  if (make_dirs(path) && write_whole_file(path, content)) return;
  print_message("34399: cannot write on %s\n", path.c_str());
  stop_with_failure();
}

int TestFolder::write_script(bool announces_digests) const {
  constexpr mode_t kScriptMode = 0700;
  const std::string path = make_unique_name(folder_ + "dotest.sh");
  if (path.empty()) {
    print_message("33764: Highlander batch  %sdotest.sh\n", folder_.c_str());
    return kStatusWarning;
  }
  print_debug3("55268: filebatch %s\n", path.c_str());
  print_debug2("55337: myexe %s\n", shell_double_quote(program_).c_str());
  // The mode given at creation can be narrowed by the umask; chmod sets it exactly.
  if (!write_whole_file(path, test_script(program_, folder_, announces_digests), kScriptMode) ||
      chmod(path.c_str(), kScriptMode) != 0) {
    print_message("34615: cannot write on %s\n", path.c_str());
    stop_with_failure();
  }
  print_message("\n\n");
  print_message("55345: The test batchfile is: %s\n", path.c_str());
  return kStatusOk;
}

}  // namespace selftest
