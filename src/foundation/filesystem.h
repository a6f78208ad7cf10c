#pragma once

// Questions about, and changes to, files and folders by name. Failures come back as results unless stated otherwise.

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/file.h"

// These three follow links; path_exists does not, so a dangling link exists.
bool fileexists(const std::string& path);
bool direxists(const std::string& path);
// Unlike a FIFO or a device, what can be opened without waiting and read to an end.
bool is_regular_file(const std::string& path);
bool path_exists(const std::string& path);
// A folder, and not a link to one.
bool is_real_folder(const std::string& path);

// The size of a file; 0 when it cannot be opened.
int64_t prendidimensionefile(const std::string& path);
// File::open_read with a trace on failure.
File freadopen(const std::string& path);

struct FileInfo {
  int64_t size = 0;  // 0 for a folder
  int64_t date = 0;
  int64_t attr = 0;
  dev_t device = 0;  // with the inode, which file it was; 0 where no file was looked at
  ino_t inode = 0;
};
FileInfo file_info_of(const struct stat& status);
// Whether the status is that of the regular file that a scan recorded, by device and inode, with the size and date that
// it had: one moved or linked to its name since is another file, and one written to mostly has another size or date.
bool is_as_recorded(const struct stat& status, const FileInfo& recorded);
// Nothing unless the path is a regular file, not a link to one.
std::optional<FileInfo> get_file_info(const std::string& path);
// Nothing unless the path ends with '/' and is a folder.
std::optional<FileInfo> get_folder_info(const std::string& path);
// A decimal date in local time; 0, after a message, when the file system does not know it.
int64_t get_birth_time(const std::string& path);

// Whether both names lead to one existing file or folder (device and inode, links followed).
bool is_same_file(const std::string& a, const std::string& b);
bool is_same_file(const struct stat& a, const struct stat& b);
// Knows files by device and inode, so under any spelling of their names, and through hard links and bind mounts.
class FileIdentities {
 public:
  // A path that leads nowhere adds nothing. Links are followed.
  void add(const std::string& path);
  void add(const struct stat& status) { identities_.insert({status.st_dev, status.st_ino}); }
  void add(FileIdentities other) { identities_.merge(other.identities_); }
  bool contains(const std::string& path) const;
  bool contains(const struct stat& status) const { return identities_.contains({status.st_dev, status.st_ino}); }
  bool shares_any(const FileIdentities& other) const;

 private:
  std::set<std::pair<dev_t, ino_t>> identities_;
};

class ConfinedFolder;

// What tells one file from another, and a file from itself once it has been written to or linked anew.
struct FileStamp {
  dev_t device = 0;
  ino_t inode = 0;
  int64_t size = 0;
  int64_t modified_ns = 0;
  int64_t changed_ns = 0;

  static FileStamp of(const struct stat& status);
  bool is_same_file(const FileStamp& other) const { return device == other.device && inode == other.inode; }
  // Whether it is that file, unwritten since: the change time has no say, as renaming another link to it changes that.
  bool is_unwritten_since(const FileStamp& other) const {
    return is_same_file(other) && size == other.size && modified_ns == other.modified_ns;
  }
  bool operator==(const FileStamp&) const = default;
};

// The one way to read a file that a scan found. It is opened as an entry, never through a link and without waiting for
// the writer of a FIFO, relative to the folder when one is given, and kept only when it is a regular file with the
// device and inode that the scan recorded (when it recorded them): so it is that very file, whatever has its name now.
// A reader checks after the read whether the file changed meanwhile, and may then read it once more from its start.
class ScannedFile {
 public:
  // Closed, with the reason in errno, when it cannot be opened; ESTALE when the name leads to another file now, or to
  // what is no regular file (see is_replaced).
  ScannedFile(const std::string& path, const FileInfo& scanned, const ConfinedFolder* folder = nullptr);

  explicit operator bool() const { return static_cast<bool>(file_); }
  File& file() { return file_; }
  const File& file() const { return file_; }
  // The file as it was when opened, or when rewound.
  const FileStamp& stamp() const { return stamp_; }
  // Whether it still has the size, modification time and change time of the stamp: false when it was written to
  // meanwhile, or cannot be asked.
  [[nodiscard]] bool is_unchanged() const;
  // Back to that offset from the start, to read it again, with a new stamp. Throws FileError.
  void rewind(int64_t offset = 0);

  // A file that changes while read is read once more; what changes again is kept as read the second time.
  static constexpr int kReadings = 2;

  // Whether a failed open, with that errno, found something else than the scanned file under its name.
  static bool is_replaced(int error_number) { return error_number == ESTALE; }

 private:
  File file_;
  FileStamp stamp_;
};

// The messages of a reader of scanned files: for one that is skipped, as another file has its name now, and for one
// that is kept as read, though it changed while read.
void print_replaced_file(std::string_view message_number, const std::string& path);
void print_changed_file(std::string_view message_number, const std::string& path);

// Whether both paths spell one directory entry, so that removing either removes both. Hard links are different entries.
bool is_same_entry(const std::string& a, const std::string& b);
// Whether `path` is `folder` or lies below it, however either is spelled. Neither needs to exist yet.
bool is_same_or_inside(const std::string& path, const std::string& folder);
// The same in either direction.
bool are_same_or_nested(const std::string& a, const std::string& b);
// Whether an overlay mount at, in or around either folder has a layer that is the other one, or nested with it: what
// it shows, and what is written to it, is the other's. Its files have the overlay's own device, so no comparison of
// identities can tell. The layers come from the mount table.
bool are_joined_by_overlay(const std::string& a, const std::string& b);
// Whether two files hold the same bytes; false when either cannot be read, or is no regular file.
bool have_same_content(const std::string& a, const std::string& b);
// The same for two open files, from where they stand to their ends.
bool have_same_bytes(File& first, File& second);
// The same, with each file's stamp as it was when opened for the comparison: a later change shows against it. Nothing
// when either cannot be opened as a regular file.
struct ContentComparison {
  FileStamp first;
  FileStamp second;
  bool is_same = false;
  bool changed_meanwhile = false;  // either was written to while compared
};
std::optional<ContentComparison> compare_content(const std::string& a, const std::string& b);

// Creates every folder up to the last '/' of the path, then gives the path the date and mode as set_file_date does.
// True when those folders exist afterwards.
bool make_dirs(const std::string& path, int64_t date = 0, int64_t attr = 0);
// The same for the run's own files, such as an archive: the folders that it makes are for the running user alone.
bool make_private_dirs(const std::string& path);
// Sets the modification date (when above 0) and the permissions (of a POSIX attribute word).
bool set_file_date(const std::string& path, int64_t date, int64_t attr);

// Removes a folder with all it holds. Links are removed, never followed; a link as the top is refused, and so is
// what lies on another mount below it, with the folders above.
[[nodiscard]] bool delete_tree(const std::string& folder);
// True when the folder is gone afterwards.
[[nodiscard]] bool delete_folder(const std::string& folder);

enum class Replace { kNo, kYes };

// A folder that a tool changes things in, and its one way to what lies below: through folders opened one by one without
// following links, from the folder as it was when this was made. So a folder swapped for a link meanwhile leads
// nowhere, and with Mounts::kStay neither does a mount below the folder.
class ConfinedFolder {
 public:
  enum class Mounts { kEnter, kStay };
  enum class TopLink { kRefused, kFollowed };
  // A file stands for the folder that holds it. Links are followed in the path, but not as its last component unless
  // asked: the scanners do not follow it, and this takes their names.
  explicit ConfinedFolder(const std::string& path, Mounts mounts = Mounts::kEnter, TopLink top = TopLink::kRefused);

  // The folder itself, as opened; nothing when it could not be.
  std::optional<struct stat> own_status() const;
  // False, and from now on leads nowhere, unless the folder as opened is the judged one by device and inode: its name
  // may have been given to another folder since it was judged.
  bool confirm(const FileStamp& judged);
  // The same, unless neither the folder as opened nor any folder above it is one of these.
  bool confirm_outside(const FileIdentities& folders);
  // From now on leads, below itself, only into these folders, which must outlive it, and those that it makes, which it
  // adds: neither to what lies in another folder nor to one as an entry. A mount or a rename may put another folder
  // below this one after it was judged; that path then gives ESTALE.
  void keep_within(FileIdentities& folders) { known_ = &folders; }
  // Dates and modes the folder itself, as opened, as set_file_date does. False, with the reason in errno, when it
  // fails.
  [[nodiscard]] bool set_own_date(int64_t date, int64_t attr) const;

  // Whether the name lies below the folder, as text.
  bool holds(const std::string& path) const;
  // Like lstat. Nothing, with the reason in errno, when it cannot be reached as above; EXDEV for another mount.
  std::optional<struct stat> status(const std::string& path) const;
  // Opens an entry, which is never a link: O_NOFOLLOW is added. Closed, with the reason in errno, when it cannot be.
  File open(const std::string& path, int flags, mode_t mode = 0) const;

  enum class Match {
    kSameFile,  // device and inode
    kUnchanged  // and size, modification and change time
  };
  enum class Deletion {
    kDeleted,
    kChanged,
    kFailed,
    kKept  // a tree that holds another mount, which stays with the folders above it
  };
  // Removes a file, a link or an empty folder, right after finding it still `judged`. kChanged when it is not, or
  // cannot be reached as above; kFailed, with the reason in errno, when the removal fails.
  [[nodiscard]] Deletion delete_entry(const std::string& path, const FileStamp& judged, Match match) const;
  // Dates and modes an entry as set_file_date does, but never a link's target, right after finding it still the
  // `judged` file. False when it is not, or, with the reason in errno, when a change fails.
  [[nodiscard]] bool set_file_date(const std::string& path, const FileStamp& judged, int64_t date, int64_t attr) const;
  // Gives an entry another name in its folder, right after finding it still the `judged` file. What has the new name
  // is replaced only when it is still `replaced`, by device and inode. False, with the reason in errno (ESTALE when
  // either is not that file, EEXIST when the name is taken and nothing is to be replaced), otherwise.
  [[nodiscard]] bool rename_entry(const std::string& path, const FileStamp& judged, const std::string& new_name,
                                  const std::optional<FileStamp>& replaced = std::nullopt) const;
  // Whether an entry of a tree that is being deleted, which is no folder, may go: asked with its path and its status as
  // its folder holds it right before the removal.
  using EntryTest = std::function<bool(const std::string& path, const struct stat& status)>;
  // Told of an entry that a deletion leaves in place, with its status.
  using Keeper = std::function<void(const std::string& path, const struct stat& status)>;
  // delete_entry for a folder with all it holds, whose entries are reached through it as opened, never through a link.
  // A folder on another mount than the one that holds it, or outside those of keep_within, is not entered, and an entry
  // that `may_go` refuses is not removed: each is handed to `keep`, stays with the folders above it, and kKept is
  // returned.
  [[nodiscard]] Deletion delete_tree(const std::string& path, const FileStamp& judged, const EntryTest& may_go,
                                     const Keeper& keep) const;
  // Creates a folder with the mode (which the umask narrows). False, with the reason in errno, when it cannot.
  [[nodiscard]] bool make_folder(const std::string& path, mode_t mode) const;

  // The folder that holds the path's last component, which `leaf` receives, and its own status, when asked; closed,
  // with the reason in errno, when it cannot be reached as above. What is made in it stays below this folder unless it
  // is moved meanwhile.
  File open_parent(const std::string& path, std::string& leaf, struct stat* status = nullptr) const;

 private:
  std::optional<std::string_view> relative_part(std::string_view path) const;
  // The stamp of the entry when it is still the judged file, opened as above; then `parent` holds its folder.
  std::optional<struct stat> judged_status(const std::string& path, const FileStamp& judged, Match match, File& parent,
                                           std::string& leaf) const;
  std::optional<File> open_beneath(const std::vector<std::string>& components) const;
  std::optional<File> open_in_one_call(const std::string& path, int flags) const;
  File open_level_by_level(const std::vector<std::string>& components) const;
  bool is_on_own_mount(int folder, const char* name) const;
  bool is_unknown(const struct stat& folder) const { return known_ != nullptr && !known_->contains(folder); }

  std::string prefix_;  // the folder's name, with one '/'
  File folder_;
  Mounts mounts_;
  uint64_t mount_id_ = 0;
  FileIdentities* known_ = nullptr;
};

// The folders, or files, given to a tool, in their order.
class ConfinedFolders {
 public:
  explicit ConfinedFolders(const std::vector<std::string>& paths,
                           ConfinedFolder::Mounts mounts = ConfinedFolder::Mounts::kEnter);
  // The first that holds the path; null when none does.
  const ConfinedFolder* find(const std::string& path) const;

 private:
  std::vector<ConfinedFolder> folders_;
};

// The folders of these arguments, each once, for reading what their scan finds: an argument that is a folder, else the
// folder that holds it. Each held folder costs a descriptor: nothing when they are too many, and the files are then
// opened by their paths.
std::optional<ConfinedFolders> hold_argument_folders(const std::vector<std::string>& arguments);

// Reports a failure on the console, and leaves its reason in errno.
[[nodiscard]] bool rename_file(const std::string& from, const std::string& to, Replace replace);

// The path itself when it is free, else the first free "name_00001.ext"; empty when there is none.
// Create the file exclusively: the name may be taken in between.
std::string make_unique_name(const std::string& path);
// The candidates that make_unique_name tries, from 0 (the path itself) to kLastFreeNameNumber.
inline constexpr int kLastFreeNameNumber = 99998;
std::string numbered_name(const std::string& path, int number);
// Renames without replacing what is there; leaves the reason in errno.
[[nodiscard]] bool rename_without_replacing(const std::string& from, const std::string& to);
// The absolute path without links, or the path itself when it cannot be resolved.
std::string resolve_realpath(const std::string& path);

// The bytes an ordinary user may still write in the folder, or in the nearest existing one above the path.
int64_t getfreespace(const std::string& path);
// Whether a file can be written in the folder part of the path, which is created when missing.
[[nodiscard]] bool saggiascrivibilitacartella(const std::string& path);

// The lines of a text file without any '\r' or '\n'. Nothing, after a message, when it cannot be read. A list that the
// run keeps itself is read as open_own_file opens it, and throws RefusedFile as that does.
enum class Keeper { kAnyone, kRun };
std::optional<std::vector<std::string>> readfiletoarray(const std::string& path, Keeper keeper = Keeper::kAnyone);

// The names in a folder, sorted, without "." and "..". Nothing, with the reason in errno, unless all were read.
std::optional<std::vector<std::string>> list_folder(const std::string& folder);
std::optional<std::vector<std::string>> list_folder(const File& folder);
// Hands over each name in a folder, but "." and "..", with its type as the folder records it: a DT_ value, which is
// DT_UNKNOWN where the file system does not say. In no order. False, with the reason in errno, unless all were read.
bool for_each_entry(const File& folder, const std::function<void(std::string_view name, unsigned char type)>& take);
// The sorted entries with that extension (empty: all of them), as names or as paths.
std::vector<std::string> list_files_by_extension(const std::string& folder, std::string_view extension, bool full_path);

// "prefix:text: " and errno's text on standard error, unless -quiet. The text is a name, and shows as names do.
void print_os_error(std::string_view prefix, std::string_view text);
// perror of a name, in its visible form, in order with the console's output.
void print_errno(const std::string& text);
// print_os_error, then throws std::runtime_error with the text.
[[noreturn]] void raise_runtime_error(const std::string& text);
