#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "foundation/interrupt.h"

// A failed operation on a file. Its text reads "cannot write PATH: No space left on device", with the path as the
// screen shows names.
class FileError : public std::runtime_error {
 public:
  FileError(std::string_view action, std::string_view path, int error_number);
  // With a reason of its own in place of the system's text for the number.
  FileError(std::string_view action, std::string_view path, std::string_view reason, int error_number);
  int error_number() const { return error_number_; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  int error_number_;
};

// An open file, unbuffered. Every operation does all that was asked or throws FileError, so none can fail unnoticed:
// except the destructor's close, which is why a file that was written must be closed with close().
// read_at and write_at may be called from several threads at once.
class File {
 public:
  // These return a closed File on failure, with the reason in errno. Child processes inherit none of the files.
  static File open(const std::string& path, int flags, mode_t mode = 0666);
  static File open_read(const std::string& path);
  // Truncates an existing file.
  static File create(const std::string& path, mode_t mode = 0666);
  // Fails on any existing name, a dangling link included.
  static File create_exclusive(const std::string& path, mode_t mode = 0666);
  // The same for a name in an open folder; `path` names the file in errors.
  static File create_exclusive(const File& folder, const std::string& name, const std::string& path, mode_t mode);
  // Duplicates, so closing them leaves the process's own streams open. standard_output flushes the console first.
  static File standard_input();
  static File standard_output();

  File() = default;
  // Takes the descriptor over; `path` names it in errors.
  File(int descriptor, std::string path) : descriptor_(descriptor), path_(std::move(path)) {}
  File(File&& other) noexcept : descriptor_(std::exchange(other.descriptor_, -1)), path_(std::move(other.path_)) {}
  File& operator=(File&& other) noexcept;
  ~File();

  explicit operator bool() const { return descriptor_ >= 0; }
  int descriptor() const { return descriptor_; }
  const std::string& path() const { return path_; }

  // These return fewer than `count` bytes only at the end of the file.
  [[nodiscard]] size_t read(void* bytes, size_t count);
  [[nodiscard]] size_t read_at(void* bytes, size_t count, int64_t offset) const;
  std::string read_to_end();

  void write(const void* bytes, size_t count);
  void write(std::string_view text) { write(text.data(), text.size()); }
  void write_at(const void* bytes, size_t count, int64_t offset) const;

  void seek(int64_t offset);
  void truncate(int64_t size) const;
  struct stat status() const;
  int64_t size() const { return status().st_size; }

  // Sets the modification date (when above 0) and the permissions (of a POSIX attribute word). False on failure.
  bool set_date_and_mode(int64_t date, int64_t attr) const;
  // Another descriptor of the same open file, which shares its position and its lock. Throws FileError.
  File duplicate() const;
  // A name that leads to this open file itself, whatever is put at its path meanwhile, where the system names
  // descriptors (has_descriptor_names); else its path.
  std::string reading_path() const;
  // Takes an exclusive advisory lock until the file is closed. False only when another process holds one.
  [[nodiscard]] bool try_lock() const;
  // Returns once the content is on the medium. A file that cannot be synced at all is no error.
  void sync() const;
  // Does nothing when already closed.
  void close();
  // Hands the descriptor over to the caller, who closes it; the File is closed.
  int release() { return std::exchange(descriptor_, -1); }

 private:
  [[noreturn]] void fail(std::string_view action) const;

  int descriptor_ = -1;
  std::string path_;
};

// Whether open files can be reached by a name of their descriptor, as Linux does in /proc.
bool has_descriptor_names();
// That name, for a descriptor of this process.
std::string descriptor_name(int descriptor);

// Makes the names of new files in the folder durable.
void sync_folder(const std::string& folder);
