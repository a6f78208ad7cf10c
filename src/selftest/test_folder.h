#pragma once

#include <string>
#include <string_view>

namespace selftest {

// The folder of autotest -to: a test archive, a tree of test files, and a script that runs the program on them.
// The first two methods and the last return a status, after a message unless it is 0.
class TestFolder {
 public:
  // `program` is the absolute path of the executable.
  TestFolder(const std::string& folder, std::string program);

  // Whether the folder's name is safe in a script, and the folder is writable and holds no data.
  int check() const;
  // sha256.zpaq: 256 small files, each named by its own SHA-256.
  int write_archive() const;
  // Stops the run on failure.
  void write_test_file(int iteration, int pass, std::string_view content);
  // The script announces the digests to expect only for the standard test files. Stops the run when it cannot be
  // written.
  int write_script(bool announces_digests) const;

 private:
  int check_name() const;

  const std::string folder_;  // ends with '/'
  const std::string program_;
  int file_count_ = 0;
};

}  // namespace selftest
