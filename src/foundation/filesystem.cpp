/*
 * Answers questions about paths and changes entries on Linux: status, identity, free space,
 * renames, listings and the deletion of whole trees. The confined part holds a top folder open and
 * reaches paths below it from that descriptor, refusing links, ".." and, with Mounts::kStay, other
 * mounts. Before it deletes, renames or dates an entry, it compares the entry with the stamp it
 * was judged by, through the parent folder that it then acts in. A scanned file is checked after
 * it is opened, and its stamp is compared again after reading. Many functions leave their reason
 * in errno, so steps that print in between save and restore it.
 */
#include "foundation/filesystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <tuple>

#include "engine/error.h"
#include "foundation/attributes.h"
#include "foundation/console.h"
#include "foundation/dates.h"
#include "foundation/own_files.h"
#include "foundation/paths.h"
#include "foundation/text.h"
#include "options/options.h"

namespace {

// Follows links, so a dangling link gives nothing, just as a missing path or one that may not be
// examined does.
std::optional<struct stat> status_of(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0 ? std::optional(status) : std::nullopt;
}

// A trailing slash would make even lstat follow a link.
std::optional<struct stat> link_status_of(const std::string& path) {
  struct stat status;
  return lstat(strip_trailing_slashes(path).c_str(), &status) == 0 ? std::optional(status) : std::nullopt;
}

// "a/" for "a/b" and "a/b/"; "./" for "a".
std::string parent_folder(const std::string& path) { return containing_folder(strip_trailing_slashes(path)); }

// Absolute, with the links of its existing part resolved.
std::string canonical_form(const std::string& path) {
  std::error_code error;
  const auto absolute = std::filesystem::absolute(path.empty() ? "." : path, error);
  const auto resolved = std::filesystem::weakly_canonical(absolute, error);
  // When the links cannot be resolved, the path is only tidied as text. The slash at the end lets
  // is_same_or_inside compare whole names: "/data/" is no prefix of "/database/".
  return add_trailing_slash((error ? absolute.lexically_normal() : resolved).string());
}

// Tries the deepest folder first: usually its parent is there.
bool make_folder(const std::string& folder, mode_t mode) {
  if (mkdir(folder.c_str(), mode) == 0) return true;
  // A folder that is there already, or that another process made a moment ago, counts as made; a
  // file of that name does not.
  if (errno != ENOENT) return direxists(folder);
  const std::string parent = extract_path(strip_trailing_slashes(folder));
  // For "a/b/c" with only "a" there, the first mkdir fails with ENOENT, the inner call makes
  // "a/b", and the second mkdir makes "a/b/c". An empty parent ends the recursion.
  return !parent.empty() && make_folder(parent, mode) && (mkdir(folder.c_str(), mode) == 0 || direxists(folder));
}

// The mount that an entry lies on; 0 when the kernel does not say (before Linux 5.8).
uint64_t mount_id_of(int folder, const char* name) {
  struct statx status;
  // An empty name asks about the descriptor itself. statx can succeed without filling in the mount
  // id, so the mask has to be checked as well as the result.
  const int flags = (*name == '\0' ? AT_EMPTY_PATH : 0) | AT_SYMLINK_NOFOLLOW;
  const bool known = statx(folder, name, flags, STATX_MNT_ID, &status) == 0 && (status.stx_mask & STATX_MNT_ID) != 0;
  return known ? status.stx_mnt_id : 0;
}

// Whether an open folder lies on another mount than the folder that holds it. Without mount ids, by the device.
bool is_other_mount(int holder, int folder) {
  const uint64_t outer = mount_id_of(holder, ""), inner = mount_id_of(folder, "");
  // Mount ids also tell a bind mount of the same file system apart, where the device numbers are
  // equal. In the comparison by device below, a failed fstat counts as another mount, so that the
  // folder is kept.
  if (outer != 0 && inner != 0) return outer != inner;
  struct stat above, below;
  return fstat(holder, &above) != 0 || fstat(folder, &below) != 0 || above.st_dev != below.st_dev;
}

// kKept means that something stays on purpose, and with it the folders above it, while the rest of
// the tree still goes. kFailed ends the walk where it happens.
enum class TreeDeletion { kDeleted, kKept, kFailed };

// What a tree deletion leaves in place, and whom it tells.
struct TreeLimits {
  ConfinedFolder::EntryTest may_go;       // what of the entries that are no folders it removes; all, when empty
  ConfinedFolder::Keeper keep;            // told of each entry that stays
  const FileIdentities* known = nullptr;  // the only folders that it enters, when set
};

TreeDeletion keep_entry(const std::string& path, const struct stat& status, const TreeLimits& limits) {
  if (limits.keep) limits.keep(path, status);
  return TreeDeletion::kKept;
}

// Asked of the entry as its folder holds it right before the removal, so that what has taken its name meanwhile is
// what is asked about.
TreeDeletion delete_file(int parent, const std::string& name, const std::string& path, const TreeLimits& limits) {
  // The entry is examined only when there is a test to ask. A folder found here is a failure,
  // because the name was taken for something else when the walk reached it.
  if (limits.may_go) {
    struct stat status;
    if (fstatat(parent, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(status.st_mode))
      return TreeDeletion::kFailed;
    if (!limits.may_go(path, status)) return keep_entry(path, status, limits);
  }
  print_debug("20733: delete file %s\n", path.c_str());
  // Without AT_REMOVEDIR this refuses a folder, and of a link it removes the link itself, not its
  // target.
  return unlinkat(parent, name.c_str(), 0) == 0 ? TreeDeletion::kDeleted : TreeDeletion::kFailed;
}

TreeDeletion delete_folder_entry(int parent, const std::string& name, const std::string& path,
                                 const TreeLimits& limits);

// A name that its folder records as no folder is not opened as one: a file that has become a folder since fails.
TreeDeletion delete_contents(const File& folder, const std::string& path, const TreeLimits& limits) {
  // The names are collected in full before the first removal, so that removing entries cannot
  // disturb the reading of the folder.
  std::vector<std::pair<std::string, bool>> entries;  // and whether it may be a folder
  const bool listed = for_each_entry(folder, [&entries](std::string_view name, unsigned char type) {
    // Some file systems report no types. Such an entry is tried as a folder, and
    // delete_folder_entry turns to delete_file when the open says that it is none.
    entries.emplace_back(name, type == DT_DIR || type == DT_UNKNOWN);
  });
  if (!listed) return TreeDeletion::kFailed;
  std::sort(entries.begin(), entries.end());
  bool kept = false;
  for (const auto& [entry, may_be_folder] : entries) {
    const std::string entry_path = join_path(path, entry);
    const TreeDeletion deletion = may_be_folder ? delete_folder_entry(folder.descriptor(), entry, entry_path, limits)
                                                : delete_file(folder.descriptor(), entry, entry_path, limits);
    // A failure ends the walk at once, and what was removed before it stays removed. A kept entry
    // only sets the flag, so its neighbours are still dealt with.
    if (deletion == TreeDeletion::kFailed) return deletion;
    kept |= deletion == TreeDeletion::kKept;
  }
  return kept ? TreeDeletion::kKept : TreeDeletion::kDeleted;
}

// Works through open folders, so that an entry swapped for a link meanwhile cannot lead it elsewhere. A folder on
// another mount than its parent is kept, untouched, and so are the folders above it; the top's parent is not asked when
// it is the current folder, which stands for no folder of the tree. So is a folder that is not `known`, when there are
// such, as one moved in after they were judged, and an entry that `may_go` refuses.
TreeDeletion delete_folder_entry(int parent, const std::string& name, const std::string& path,
                                 const TreeLimits& limits) {
  const File folder(openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC), path);
  if (!folder) {
    // Below the top, an entry that turns out to be a link or a file is removed as such. At a top
    // named by a path, that is a failure, so delete_tree of a link to a folder leaves both the
    // link and its target in place.
    if (parent == AT_FDCWD || (errno != ENOTDIR && errno != ELOOP)) return TreeDeletion::kFailed;
    return delete_file(parent, name, path, limits);
  }
  if ((parent != AT_FDCWD && is_other_mount(parent, folder.descriptor())) ||
      (limits.known != nullptr && !limits.known->contains(folder.status()))) {
    return keep_entry(path, folder.status(), limits);
  }
  // What a read-only folder holds goes only once the folder is open to its owner: it goes too.
  if (struct stat status; fstat(folder.descriptor(), &status) == 0 && (status.st_mode & S_IRWXU) != S_IRWXU)
    fchmod(folder.descriptor(), (status.st_mode & ALLPERMS) | S_IRWXU);
  // What is put in the folder while it is emptied is looked at as what was there: a few times, in case it keeps coming.
  constexpr int kListings = 3;
  for (int listing = 0; listing < kListings; ++listing) {
    // Listing moves the position of the descriptor to the end of the folder. Without going back to
    // the start, the next round would find no entries.
    if (listing > 0 && lseek(folder.descriptor(), 0, SEEK_SET) != 0) break;
    if (const TreeDeletion deletion = delete_contents(folder, path, limits); deletion != TreeDeletion::kDeleted)
      return deletion;
    print_debug("20745: delete dir  %s\n\n", path.c_str());
    if (unlinkat(parent, name.c_str(), AT_REMOVEDIR) == 0) return TreeDeletion::kDeleted;
    // These two errors say that something arrived after the listing, which another round can
    // remove. With a different error another round would not help.
    if (errno != ENOTEMPTY && errno != EEXIST) break;
  }
  return TreeDeletion::kFailed;
}

// Climbs until a folder exists: for "/data/x/y" with only "/data" there, it tries "/data/x/" and
// settles on "/data/". A folder that is its own parent ends the climb, and the path then comes
// back as it was given.
std::string nearest_existing_folder(const std::string& path) {
  print_message("21571: Path does not exists   %s\n", path.c_str());
  std::string folder = parent_folder(path);
  while (!direxists(folder)) {
    if (folder == parent_folder(folder)) {
      print_message("21589: Sorry: cannot find the path heuristically  %s\n", folder.c_str());
      return path;
    }
    folder = parent_folder(folder);
  }
  print_message("21584: Getting free space for %s\n", folder.c_str());
  return folder;
}

constexpr std::string_view kProbeText = "this-file-can-be-deleted";

bool can_write_probe(const std::string& path) {
  // Held from before the probe exists until after the unlink, so that the whole life of the probe
  // falls within it. The exclusive creation means that an existing file is never written to.
  const auto hold = hold_off_interrupt();
  File probe = File::create_exclusive(path);
  if (!probe) return false;
  bool written = true;
  try {
    probe.write(kProbeText);
    // Closed here and not by the destructor, because some file systems report a full disk or quota
    // only at the close, and the destructor would swallow that.
    probe.close();
  } catch (const FileError&) {
    written = false;
  }
  unlink(path.c_str());
  return written;
}

bool rename_without_replacing_at(int from_folder, const char* from, int to_folder, const char* to) {
  // The flag makes the check for a free name and the rename one step in the kernel.
  if (renameat2(from_folder, from, to_folder, to, RENAME_NOREPLACE) == 0) return true;
  // Some network file systems do not know the flag.
  struct stat taken;
  // Worked out before fstatat overwrites errno. The plain rename follows only when the lookup of
  // the new name fails with ENOENT; a lookup that fails for another reason does not show that the
  // name is free.
  const bool unsupported = errno == EINVAL || errno == ENOSYS;
  return unsupported && fstatat(to_folder, to, &taken, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT &&
         renameat(from_folder, from, to_folder, to) == 0;
}

// A run that was killed while it probed leaves its probe, empty or with the text that says what it is.
void remove_left_probe(const std::string& path) try {
  File probe = File::open_read(path);
  if (!probe) return;
  // Room for one byte more than the probe text: a longer file that merely begins with the text
  // then yields 25 characters in place of 24, does not match, and stays.
  std::string text(kProbeText.size() + 1, '\0');
  text.resize(probe.read(text.data(), text.size()));
  if ((!text.empty() && text != kProbeText) || unlink(path.c_str()) != 0) return;
  print_message("20596: Removed %s, which a stopped run left\n", path.c_str());
} catch (const FileError&) {
  // Not a probe of ours.
}

}  // namespace

bool rename_without_replacing(const std::string& from, const std::string& to) {
  return rename_without_replacing_at(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str());
}

bool fileexists(const std::string& path) { return status_of(path).has_value(); }

bool direxists(const std::string& path) {
  const auto status = status_of(path);
  return status && S_ISDIR(status->st_mode);
}

bool is_regular_file(const std::string& path) {
  const auto status = status_of(path);
  return status && S_ISREG(status->st_mode);
}

// Does not follow a link: a dangling link exists here, but not for fileexists.
bool path_exists(const std::string& path) { return link_status_of(path).has_value(); }

// False for a link to a folder, for which direxists is true.
bool is_real_folder(const std::string& path) {
  const auto status = link_status_of(path);
  return status && S_ISDIR(status->st_mode);
}

// Gives 0 for what cannot be opened, for a folder and for what cannot seek, such as a pipe, so a
// result of 0 does not prove that there is an empty file. Folders are sorted out first because
// seeking to their end may give a number that is no size.
int64_t prendidimensionefile(const std::string& path) {
  const File file = File::open(path, O_RDONLY | O_NONBLOCK);  // a FIFO would wait for a writer
  if (!file) return 0;
  // Seeking also measures a block device, for which stat reports nothing.
  return S_ISDIR(file.status().st_mode) ? 0 : std::max<int64_t>(lseek(file.descriptor(), 0, SEEK_END), 0);
}

File freadopen(const std::string& path) {
  File file = File::open_read(path);
  if (!file && g_debug) {
    // Printing may change errno, from which the caller learns why the open failed.
    const int reason = errno;
    print_message("\n");
    print_message("21538: freadopen cannot open:%s\n", path.c_str());
    errno = reason;
  }
  return file;
}

FileInfo file_info_of(const struct stat& status) {
  // The number that stat gives for a folder depends on the file system and not on what the folder
  // holds, so it is not recorded.
  return {.size = S_ISDIR(status.st_mode) ? 0 : status.st_size,
          .date = unix_to_decimal_date(status.st_mtime),
          .attr = attribute_word(status.st_mode),
          .device = status.st_dev,
          .inode = status.st_ino};
}

bool is_as_recorded(const struct stat& status, const FileInfo& recorded) {
  // Converts the status to the recorded form first, so that dates are compared in the precision in
  // which they were recorded. The permissions take no part: a file whose mode alone has changed is
  // still as recorded.
  const FileInfo now = file_info_of(status);
  return S_ISREG(status.st_mode) && now.device == recorded.device && now.inode == recorded.inode &&
         now.size == recorded.size && now.date == recorded.date;
}

// Only an entry that is itself a regular file has an answer; a link gives nothing, even when it
// leads to one.
std::optional<FileInfo> get_file_info(const std::string& path) {
  const auto status = link_status_of(path);
  if (!status || !S_ISREG(status->st_mode)) return std::nullopt;
  return file_info_of(*status);
}

std::optional<FileInfo> get_folder_info(const std::string& path) {
  if (!is_folder_name(path)) {
    print_message("35470: This is not a folder <<%%%s\n", path.c_str());
    return std::nullopt;
  }
  // Follows links, unlike get_file_info: for a link to a folder, this is the date and identity of
  // the folder it leads to.
  const auto status = status_of(path);
  return status ? std::optional(file_info_of(*status)) : std::nullopt;
}

int64_t get_birth_time(const std::string& path) {
  struct statx status;
  if (statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME, &status) != 0) {
    print_message("97956: statx KAPUTT (Linux)\n");
    return 0;
  }
  // The call can succeed on a file system that keeps no birth times; the mask tells whether the
  // field was filled. In both cases 0 stands for unknown.
  if ((status.stx_mask & STATX_BTIME) == 0) {
    print_message("97957: cannot get birth time (linux)\n");
    return 0;
  }
  return unix_to_local_decimal_date(status.stx_btime.tv_sec);
}

// Both numbers are needed, since an inode number is unique only within its device.
bool is_same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

bool is_same_file(const std::string& a, const std::string& b) {
  const auto first = status_of(a), second = status_of(b);
  return first && second && is_same_file(*first, *second);
}

void FileIdentities::add(const std::string& path) {
  // A path that cannot be examined is left out without a word. Links are followed, so what is
  // remembered is the identity of the target.
  if (const auto status = status_of(path)) identities_.insert({status->st_dev, status->st_ino});
}

bool FileIdentities::contains(const std::string& path) const {
  const auto status = status_of(path);
  return status && contains(*status);
}

bool FileIdentities::shares_any(const FileIdentities& other) const {
  // Walks through the smaller set and looks up in the larger. The comparison is strict, so sets of
  // equal size are not swapped and the call swaps at most once.
  if (other.identities_.size() < identities_.size()) return other.shares_any(*this);
  return std::ranges::any_of(identities_, [&](const auto& identity) { return other.identities_.contains(identity); });
}

// Tells a second spelling of one entry from a second hard link to the same file. "/a/x" and "/b/x"
// may be one file with two links: the names match, but the folders differ, so they are two
// entries. A link is examined itself, not its target.
bool is_same_entry(const std::string& a, const std::string& b) {
  struct stat first, second;
  if (lstat(a.c_str(), &first) != 0 || lstat(b.c_str(), &second) != 0 || !is_same_file(first, second)) return false;
  // A file with one link has one entry, even where the file system accepts several spellings of its name.
  return first.st_nlink == 1 ||
         (extract_filename(a) == extract_filename(b) && is_same_file(containing_folder(a), containing_folder(b)));
}

bool is_same_or_inside(const std::string& path, const std::string& folder) {
  const std::string inner = canonical_form(path), outer = canonical_form(folder);
  // A folder is inside itself by this test, since both forms end in a slash and are then equal.
  if (inner.starts_with(outer)) return true;
  // A bind mount gives one folder two canonical names.
  for (std::string above = inner; above != "/"; above = parent_folder(above)) {
    // Compares by identity at each level: for "/mnt/b/c/" it asks about "/mnt/b/c", "/mnt/b" and
    // "/mnt" in turn. The root is not asked here.
    if (is_same_file(strip_trailing_slashes(above), folder)) return true;
  }
  return false;
}

bool are_same_or_nested(const std::string& a, const std::string& b) {
  return is_same_or_inside(a, b) || is_same_or_inside(b, a);
}

namespace {

// The mount table writes a space, a tab, a newline and a backslash in a name as a backslash and three octal digits.
std::string unescape_mount_text(std::string_view text) {
  std::string plain;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto is_octal = [](char c) { return c >= '0' && c <= '7'; };
    const bool is_escape =
        text[i] == '\\' && i + 3 < text.size() && std::all_of(text.begin() + i + 1, text.begin() + i + 4, is_octal);
    if (is_escape) {
      // For "\040" this is 0 * 64 + 4 * 8 + 0 = 32, a space. The step of 3 and that of the loop
      // pass over all four characters.
      plain += static_cast<char>((text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8 + (text[i + 3] - '0'));
      i += 3;
    } else {
      plain += text[i];
    }
  }
  return plain;
}

std::vector<std::string_view> split_text(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  // The condition includes the size itself, so that an empty last part is not lost: "a," gives "a"
  // and "", and an empty text gives one empty part. The parts are views, so the text must outlive
  // them.
  for (size_t start = 0; start <= text.size();) {
    const size_t end = std::min(text.find(separator, start), text.size());
    parts.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

struct OverlayMount {
  std::string mount_point;
  std::vector<std::string> layers;  // upper, work and lower folders
};

// The layers that the options name. Lower folders are separated by ':', which a name writes as "\:".
std::vector<std::string> overlay_layers(std::string_view options) {
  std::vector<std::string> layers;
  for (const std::string_view option : split_text(options, ',')) {
    const size_t equals = option.find('=');
    if (equals == std::string_view::npos) continue;
    std::string_view key = option.substr(0, equals);
    // An option may be spelled "lowerdir+"; it is then treated like "lowerdir".
    if (key.ends_with('+')) key.remove_suffix(1);
    if (key != "lowerdir" && key != "upperdir" && key != "workdir" && key != "datadir") continue;
    // Two layers of escapes come off in turn, first that of the mount table, then the overlay's
    // own backslash in the loop. From "lowerdir=/a\134:b:/c" this line makes "/a\:b:/c", and the
    // loop makes the layers "/a:b" and "/c". In the other order the escaped colon would split the
    // name.
    const std::string value = unescape_mount_text(option.substr(equals + 1));
    std::string layer;
    for (size_t i = 0; i < value.size(); ++i) {
      if (value[i] == '\\' && i + 1 < value.size()) {
        layer += value[++i];
      } else if (value[i] == ':' && key == "lowerdir") {
        layers.push_back(std::exchange(layer, {}));
      } else {
        layer += value[i];
      }
    }
    layers.push_back(std::move(layer));
  }
  // A doubled colon or one at the end leaves an empty name. canonical_form would take that for the
  // current folder, which is no layer.
  std::erase_if(layers, [](const std::string& layer) { return layer.empty(); });
  return layers;
}

// From lines such as "36 35 0:30 / /merged rw - overlay overlay rw,lowerdir=/l,upperdir=/u,workdir=/w".
std::vector<OverlayMount> overlay_mounts() {
  std::vector<OverlayMount> mounts;
  const auto lines = readfiletoarray("/proc/self/mountinfo");
  if (!lines) return mounts;
  for (const std::string& line : *lines) {
    // Optional fields come after the first six, and "-" ends them.
    constexpr ptrdiff_t kMountPointField = 4, kFixedFields = 6;
    const std::vector<std::string_view> fields = split_text(line, ' ');
    if (std::ssize(fields) < kFixedFields) continue;
    // Searched from behind the fixed fields, so that a "-" in one of those is not taken for the
    // separator.
    const auto separator = std::find(fields.begin() + kFixedFields, fields.end(), "-");
    // After the separator come the type, the source and the options, so four fields must remain,
    // counting the separator. Without a separator the distance is 0, and the line is skipped.
    if (fields.end() - separator < 4 || separator[1] != "overlay") continue;
    mounts.push_back({unescape_mount_text(fields[kMountPointField]), overlay_layers(separator[3])});
  }
  return mounts;
}

}  // namespace

bool are_joined_by_overlay(const std::string& a, const std::string& b) {
  for (const OverlayMount& mount : overlay_mounts()) {
    // In the example mount above, "/merged/x" and "/u/x" are joined: the first lies inside the
    // mount point and the second inside the upper layer. Both paths have to meet the same mount;
    // that one of them lies in an overlay is not enough.
    const bool shows_a = are_same_or_nested(mount.mount_point, a), shows_b = are_same_or_nested(mount.mount_point, b);
    if (!shows_a && !shows_b) continue;
    for (const std::string& layer : mount.layers) {
      if ((shows_a && are_same_or_nested(layer, b)) || (shows_b && are_same_or_nested(layer, a))) return true;
    }
  }
  return false;
}

FileStamp FileStamp::of(const struct stat& status) {
  // Seconds and nanoseconds become one number: 5 s and 7 ns give 5000000007. The change time is
  // kept beside the modification time because a program can set the latter back at will, but not
  // the former.
  const auto nanoseconds = [](const timespec& time) { return int64_t{time.tv_sec} * 1'000'000'000 + time.tv_nsec; };
  return {.device = status.st_dev,
          .inode = status.st_ino,
          .size = status.st_size,
          .modified_ns = nanoseconds(status.st_mtim),
          .changed_ns = nanoseconds(status.st_ctim)};
}

namespace {

// What an open without following a link or waiting says of an entry that is no regular file: a link, or a socket.
bool is_no_regular_file(int error_number) { return error_number == ELOOP || error_number == ENXIO; }

File open_entry(const std::string& path, const ConfinedFolder* folder) {
  // O_NONBLOCK keeps the open from waiting for a writer when the entry is a FIFO. Without a
  // ConfinedFolder a link is refused only as the last name of the path; with one, at every level
  // below the held folder.
  constexpr int kFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK;
  return folder != nullptr ? folder->open(path, kFlags) : File::open(path, kFlags);
}

bool is_scanned_file(const struct stat& status, const FileInfo& scanned) {
  // A FileInfo with both numbers 0, such as the empty one that compare_content passes, names no
  // file in particular, and a regular file of whatever identity is accepted.
  const bool identified = scanned.device != 0 || scanned.inode != 0;
  return S_ISREG(status.st_mode) &&
         (!identified || (status.st_dev == scanned.device && status.st_ino == scanned.inode));
}

}  // namespace

// Opens first and examines the descriptor afterwards, so that the file that was checked is the one
// that is read. When the check fails the object holds a closed File, with the reason in errno:
// ESTALE if the entry is not the scanned file or is no regular file.
ScannedFile::ScannedFile(const std::string& path, const FileInfo& scanned, const ConfinedFolder* folder)
    : file_(open_entry(path, folder)) {
  if (!file_) {
    if (is_no_regular_file(errno)) errno = ESTALE;
    return;
  }
  struct stat status;
  int reason = 0;
  if (fstat(file_.descriptor(), &status) != 0) {
    reason = errno;
  } else if (!is_scanned_file(status, scanned)) {
    reason = ESTALE;
  } else if (fcntl(file_.descriptor(), F_SETFL, O_RDONLY) != 0) {  // clears O_NONBLOCK, now that it is no FIFO
    reason = errno;
  }
  if (reason != 0) {
    file_ = File();
    errno = reason;
    return;
  }
  // The state before the first read, against which is_unchanged measures.
  stamp_ = FileStamp::of(status);
}

bool ScannedFile::is_unchanged() const {
  struct stat now;
  // Examines the open file and not its path: another file put at the name goes unnoticed here,
  // while writing to this one shows. A closed file counts as changed.
  if (!file_ || fstat(file_.descriptor(), &now) != 0) return false;
  return FileStamp::of(now) == stamp_;
}

void ScannedFile::rewind(int64_t offset) {
  file_.seek(offset);
  // The new stamp replaces the old one, so is_unchanged afterwards speaks only of the time since
  // this call. Ask it before rewinding if the earlier reading matters.
  stamp_ = FileStamp::of(file_.status());
}

void print_replaced_file(std::string_view message_number, const std::string& path) {
  print_naming({path}, "%.*s: %s is no longer the file that was scanned: skipped\n",
               static_cast<int>(message_number.size()), message_number.data(), path.c_str());
}

void print_changed_file(std::string_view message_number, const std::string& path) {
  print_naming({path}, "%.*s: %s changed while it was read\n", static_cast<int>(message_number.size()),
               message_number.data(), path.c_str());
}

bool have_same_content(const std::string& a, const std::string& b) {
  // Files that cannot be compared, because one of them does not open, count as different.
  const auto comparison = compare_content(a, b);
  return comparison && comparison->is_same;
}

bool have_same_bytes(File& first, File& second) try {
  constexpr size_t kStep = 1 << 18;
  // One buffer with a half for each file. It is left uninitialized because memcmp looks at no more
  // than the bytes that both reads have filled.
  const auto buffer = std::make_unique_for_overwrite<char[]>(2 * kStep);
  while (true) {
    // File::read stops short only at the end of the file, so the two files stay in step. Both are
    // compared from their current positions, not from the start.
    const size_t count = first.read(&buffer[0], kStep);
    if (second.read(&buffer[kStep], kStep) != count || std::memcmp(&buffer[0], &buffer[kStep], count) != 0)
      return false;
    // A short block of equal length means that both files end here. Files of exactly 256 KiB need
    // a second round, in which both reads give 0.
    if (count < kStep) return true;
  }
} catch (const FileError&) {
  return false;
}

std::optional<ContentComparison> compare_content(const std::string& a, const std::string& b) {
  ScannedFile first(a, {}), second(b, {});
  if (!first || !second) return std::nullopt;
  ContentComparison comparison{first.stamp(), second.stamp()};
  // Files of different sizes are told apart without being read.
  comparison.is_same = comparison.first.size == comparison.second.size && have_same_bytes(first.file(), second.file());
  // Must come after the reading, since it compares the files as they are now with the stamps taken
  // when they were opened. When it is set, is_same may rest on a mixture of old and new content.
  comparison.changed_meanwhile = !first.is_unchanged() || !second.is_unchanged();
  return comparison;
}

bool make_dirs(const std::string& path, int64_t date, int64_t attr) {
  const std::string folder = extract_path(path);
  const bool made = folder.empty() || make_folder(folder, 0777);
  // Its result is dropped: the return value speaks of the folders only, not of the date and
  // permissions. An empty folder part needs nothing made and counts as success.
  set_file_date(path, date, attr);
  return made;
}

bool make_private_dirs(const std::string& path) {
  const std::string folder = extract_path(path);
  // The mode goes to the missing parents as well, since the recursion passes it on. Folders that
  // exist already keep theirs.
  return folder.empty() || make_folder(folder, 0700);
}

namespace {

// set_file_date of an entry in a folder; AT_SYMLINK_NOFOLLOW in the flags leaves a link's target alone.
bool stamp_entry(int folder, const char* name, int flags, int64_t date, int64_t attr) {
  const timespec times[] = {{.tv_nsec = UTIME_NOW}, {.tv_sec = decimal_date_to_unix(date)}};
  // A date of 0 or less leaves the times alone and counts as success. When setting the date fails
  // the permissions are still tried, and the result is true only if both steps went well.
  const bool dated = date <= 0 || utimensat(folder, name, times, flags) == 0;
  const auto permissions = permissions_of(attr);
  return (!permissions || fchmodat(folder, name, *permissions, flags) == 0) && dated;
}

}  // namespace

bool set_file_date(const std::string& path, int64_t date, int64_t attr) {
  return stamp_entry(AT_FDCWD, path.c_str(), 0, date, attr);
}

bool delete_tree(const std::string& folder) {
  const std::string path = strip_trailing_slashes(folder);
  // The empty limits mean that there is no test, no keeper and no list of known folders. A tree
  // that was kept in part, as for a mount inside it, gives false like a failure.
  return delete_folder_entry(AT_FDCWD, path, path, {}) == TreeDeletion::kDeleted;
}

bool delete_folder(const std::string& folder) {
  print_debug2("20870: PRE  ------------------ %s ----------\n", folder.c_str());
  const std::string path = strip_trailing_slashes(folder);
  print_debug2("20880: POST ------------------ %s ----------\n", path.c_str());
  // A folder that is not there in the end counts as deleted, so one that was missing from the
  // start gives true.
  return delete_tree(path) || !direxists(path);
}

ConfinedFolder::ConfinedFolder(const std::string& path, Mounts mounts, TopLink top) : mounts_(mounts) {
  std::string folder = strip_trailing_slashes(path.empty() ? "." : path);
  // A path that leads to no folder is taken for a file, and the folder around it is held:
  // "data/x.txt" holds "data/". One that is_folder_name accepts keeps its name even when it is
  // missing, so that the open below fails and the folder above is not held in its place.
  if (!is_real_folder(folder) && !is_folder_name(path) && (top == TopLink::kRefused || !direxists(folder)))
    folder = strip_trailing_slashes(containing_folder(folder));
  prefix_ = add_trailing_slash(folder);
  // O_PATH needs no permission to read the folder, which serves only as the place where the walks
  // begin. With TopLink::kRefused a link in the last place makes the open fail.
  folder_ = File::open(folder, O_PATH | O_DIRECTORY | (top == TopLink::kRefused ? O_NOFOLLOW : 0));
  if (folder_ && mounts_ == Mounts::kStay) mount_id_ = mount_id_of(folder_.descriptor(), "");
}

std::optional<struct stat> ConfinedFolder::own_status() const {
  struct stat status;
  return folder_ && fstat(folder_.descriptor(), &status) == 0 ? std::optional(status) : std::nullopt;
}

bool ConfinedFolder::confirm(const FileStamp& judged) {
  // On a mismatch the held folder is closed, so that later calls on this object fail and do not
  // work in a folder that was never judged.
  if (const auto now = own_status(); now && FileStamp::of(*now).is_same_file(judged)) return true;
  folder_ = File();
  errno = ESTALE;
  return false;
}

// Up through "..", which leads where the names do not: above a mount, to the folder that it is mounted on.
bool ConfinedFolder::confirm_outside(const FileIdentities& folders) {
  // The climb moves a duplicate, so the held folder stays where it is.
  File folder(fcntl(folder_.descriptor(), F_DUPFD_CLOEXEC, 0), prefix_);
  struct stat status;
  // The held folder itself is the first to be looked up, so it must not be one of `folders`
  // either. Arriving at the top is the only way to true; a match on the way and a failed call both
  // end with the held folder closed.
  while (folder && fstat(folder.descriptor(), &status) == 0 && !folders.contains(status)) {
    File above(openat(folder.descriptor(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC), prefix_);
    struct stat above_status;
    if (!above || fstat(above.descriptor(), &above_status) != 0) break;
    // At the root ".." leads back to the root, so finding the same identity twice marks the end of
    // the climb.
    if (is_same_file(status, above_status)) return true;  // the top of all
    folder = std::move(above);
  }
  folder_ = File();
  errno = ESTALE;
  return false;
}

// A folder opened only as a place cannot be changed through its descriptor, but through the name that the process
// table gives it, which leads to that very folder.
bool ConfinedFolder::set_own_date(int64_t date, int64_t attr) const {
  errno = EBADF;
  if (!folder_) return false;
  const std::string self = "/proc/self/fd/" + std::to_string(folder_.descriptor());
  // The flags are 0 because the name in /proc is itself a link, which has to be followed to reach
  // the folder.
  return stamp_entry(AT_FDCWD, self.c_str(), 0, date, attr);
}

bool ConfinedFolder::holds(const std::string& path) const { return relative_part(path).has_value(); }

// The current folder holds every relative path but its own, whether it begins with "./" or not.
std::optional<std::string_view> ConfinedFolder::relative_part(std::string_view path) const {
  // Longer, not equal: the folder does not hold itself. With the prefix "data/", the path
  // "data/a/b" gives "a/b" and "data/" gives nothing. Only the text is compared here; a ".." in
  // the rest is refused later, by open_parent.
  if (path.size() > prefix_.size() && path.starts_with(prefix_)) return path.substr(prefix_.size());
  if (prefix_ == "./" && !path.empty() && !path.starts_with('/') && path != "." && path != "./") return path;
  return std::nullopt;
}

std::optional<struct stat> ConfinedFolder::status(const std::string& path) const {
  std::string leaf;
  const File parent = open_parent(path, leaf);
  struct stat result;
  if (!parent || fstatat(parent.descriptor(), leaf.c_str(), &result, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  // The entry is asked about, and not only its parent, because it may be a mount point itself.
  if (is_on_own_mount(parent.descriptor(), leaf.c_str())) return result;
  errno = EXDEV;
  return std::nullopt;
}

File ConfinedFolder::open(const std::string& path, int flags, mode_t mode) const {
  // A value here is final, even when it holds a closed File: the kernel has then refused the path,
  // and errno says why. Only an empty optional sends the path the longer way below.
  if (std::optional<File> file = open_in_one_call(path, flags)) return std::move(*file);
  std::string leaf;
  const File parent = open_parent(path, leaf);
  if (!parent) return {};
  File file(openat(parent.descriptor(), leaf.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode), path);
  // Asks the file just opened and not its name, so the answer concerns the very file that is
  // returned.
  if (file && !is_on_own_mount(file.descriptor(), "")) {
    errno = EXDEV;
    return {};
  }
  return file;
}

std::optional<struct stat> ConfinedFolder::judged_status(const std::string& path, const FileStamp& judged, Match match,
                                                         File& parent, std::string& leaf) const {
  // Parent and leaf go back to the caller, which then acts on the same name in the same open
  // folder that was examined here. Opening the path anew for the action could lead to another
  // folder.
  parent = open_parent(path, leaf);
  struct stat now;
  if (!parent || fstatat(parent.descriptor(), leaf.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 ||
      !is_on_own_mount(parent.descriptor(), leaf.c_str())) {
    return std::nullopt;
  }
  if (S_ISDIR(now.st_mode) && is_unknown(now)) {
    errno = ESTALE;
    return std::nullopt;
  }
  const FileStamp stamp = FileStamp::of(now);
  // kUnchanged wants the whole stamp to agree, size and times included. Otherwise it is enough
  // that the entry is the same file, whatever was written to it since.
  if (match == Match::kUnchanged ? stamp != judged : !stamp.is_same_file(judged)) return std::nullopt;
  return now;
}

ConfinedFolder::Deletion ConfinedFolder::delete_entry(const std::string& path, const FileStamp& judged,
                                                      Match match) const {
  File parent;
  std::string leaf;
  const auto now = judged_status(path, judged, match, parent, leaf);
  // Also the answer for an entry that is gone, cannot be examined or lies on another mount:
  // kFailed is left for a removal that was tried and refused.
  if (!now) return Deletion::kChanged;
  // A folder is removed only when it is empty; delete_tree is the one that empties it first.
  const int flags = S_ISDIR(now->st_mode) ? AT_REMOVEDIR : 0;
  return unlinkat(parent.descriptor(), leaf.c_str(), flags) == 0 ? Deletion::kDeleted : Deletion::kFailed;
}

bool ConfinedFolder::set_file_date(const std::string& path, const FileStamp& judged, int64_t date, int64_t attr) const {
  File parent;
  std::string leaf;
  // The identity is enough here, so a file written to since it was judged can still be given its
  // date.
  return judged_status(path, judged, Match::kSameFile, parent, leaf) &&
         stamp_entry(parent.descriptor(), leaf.c_str(), AT_SYMLINK_NOFOLLOW, date, attr);
}

bool ConfinedFolder::rename_entry(const std::string& path, const FileStamp& judged, const std::string& new_name,
                                  const std::optional<FileStamp>& replaced) const {
  File parent;
  std::string leaf;
  errno = ESTALE;
  // The new name must be a plain name in the same folder, since a slash in it would lead the
  // rename elsewhere.
  if (new_name.find('/') != std::string::npos || !judged_status(path, judged, Match::kSameFile, parent, leaf))
    return false;
  const int folder = parent.descriptor();
  struct stat present;
  // Without `replaced`, or when nothing has the new name, the rename refuses a name that is taken.
  // When something has it, the rename goes ahead only if that is the very file that `replaced`
  // describes. A lookup that fails for a reason other than ENOENT renames nothing.
  if (!replaced || fstatat(folder, new_name.c_str(), &present, AT_SYMLINK_NOFOLLOW) != 0)
    return (!replaced || errno == ENOENT) &&
           rename_without_replacing_at(folder, leaf.c_str(), folder, new_name.c_str());
  errno = ESTALE;
  return FileStamp::of(present).is_same_file(*replaced) &&
         renameat(folder, leaf.c_str(), folder, new_name.c_str()) == 0;
}

ConfinedFolder::Deletion ConfinedFolder::delete_tree(const std::string& path, const FileStamp& judged,
                                                     const EntryTest& may_go, const Keeper& keep) const {
  File parent;
  std::string leaf;
  if (!judged_status(path, judged, Match::kSameFile, parent, leaf)) return Deletion::kChanged;
  // The known folders go along, so that a folder that is not among them is kept with what it
  // holds, even deep in the tree.
  const TreeLimits limits{.may_go = may_go, .keep = keep, .known = known_};
  // The parent is a real descriptor here and not AT_FDCWD, so the top folder is compared with its
  // parent as well, and is kept when it is a mount point.
  switch (delete_folder_entry(parent.descriptor(), leaf, strip_trailing_slashes(path), limits)) {
    case TreeDeletion::kDeleted:
      return Deletion::kDeleted;
    case TreeDeletion::kKept:
      return Deletion::kKept;
    case TreeDeletion::kFailed:
      break;
  }
  return Deletion::kFailed;
}

bool ConfinedFolder::make_folder(const std::string& path, mode_t mode) const {
  std::string leaf;
  const File parent = open_parent(path, leaf);
  // An entry that is there already gives false, a folder too, unlike make_folder outside the
  // class. Missing parents are not made.
  if (!parent || mkdirat(parent.descriptor(), leaf.c_str(), mode) != 0) return false;
  struct stat made;
  // Without this, open_parent would refuse with ESTALE to go through the folder that was just
  // made.
  if (known_ != nullptr && fstatat(parent.descriptor(), leaf.c_str(), &made, AT_SYMLINK_NOFOLLOW) == 0)
    known_->add(made);
  return true;
}

File ConfinedFolder::open_parent(const std::string& path, std::string& leaf, struct stat* status) const {
  // The reason reported when the path does not lie in the folder or has a "." or ".." in it. It is
  // set first because those refusals make no system call that would set one.
  errno = EXDEV;
  const auto part = relative_part(path);
  if (!folder_ || !part) return {};
  const std::string relative = strip_trailing_slashes(*part);
  std::vector<std::string> components;
  for (size_t start = 0; start <= relative.size();) {
    const size_t end = std::min(relative.find('/', start), relative.size());
    // Repeated slashes leave no empty names: "a//b" gives "a" and "b", of which "b" becomes the
    // leaf and "a" the way to its parent.
    if (end > start) components.emplace_back(relative.substr(start, end - start));
    start = end + 1;
  }
  if (components.empty() || std::ranges::any_of(components, [](const auto& c) { return c == "." || c == ".."; }))
    return {};
  leaf = std::move(components.back());
  components.pop_back();
  const bool is_below = !components.empty();
  // An entry right below the top needs no walk. It still gets a duplicate of the top's descriptor,
  // because the caller's File closes what it is given.
  std::optional<File> parent =
      is_below ? open_beneath(components) : File(fcntl(folder_.descriptor(), F_DUPFD_CLOEXEC, 0), prefix_);
  // Reached only when the kernel could not make the walk. A walk that it refused gives a closed
  // File, which is the final answer.
  if (!parent) parent = open_level_by_level(components);
  // The top folder is not looked up among the known ones; only a parent below it is.
  const bool is_checked = is_below && known_ != nullptr;
  if (!*parent || (!is_checked && status == nullptr)) return std::move(*parent);
  struct stat own;
  if (fstat(parent->descriptor(), &own) != 0) return {};
  if (is_checked && !known_->contains(own)) {
    errno = ESTALE;
    return {};
  }
  if (status != nullptr) *status = own;
  return std::move(*parent);
}

File ConfinedFolder::open_level_by_level(const std::vector<std::string>& components) const {
  File parent(fcntl(folder_.descriptor(), F_DUPFD_CLOEXEC, 0), prefix_);
  for (const std::string& component : components) {
    // Each level is opened from the one before and without following a link, so a name swapped for
    // a link makes the walk fail and does not redirect it.
    File inner(openat(parent.descriptor(), component.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC), {});
    if (!inner) return {};
    // Checked at every level, since a mount can sit on a folder anywhere along the way, not just
    // on the last.
    if (!is_on_own_mount(inner.descriptor(), "")) {
      errno = EXDEV;
      return {};
    }
    parent = std::move(inner);
  }
  return parent;
}

// The kernel's own walk, where it has one: one call in place of one per level, with the same refusals (a link, "..",
// and with Mounts::kStay another mount). Nothing when the kernel cannot walk so, and the walk is to be made level by
// level.
std::optional<File> ConfinedFolder::open_beneath(const std::vector<std::string>& components) const {
  // Without a mount id the other walk is taken, in which is_on_own_mount matches nothing and the
  // path is refused with EXDEV.
  if (mounts_ == Mounts::kStay && mount_id_ == 0) return std::nullopt;
  // There must be at least one component; open_parent calls this only for entries below the first
  // level.
  std::string relative = components.front();
  for (size_t i = 1; i < components.size(); ++i) relative += '/' + components[i];
  const uint64_t mounts = mounts_ == Mounts::kStay ? RESOLVE_NO_XDEV : 0;
  open_how how{.flags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC,
               .resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS | mounts};
  File folder(static_cast<int>(syscall(SYS_openat2, folder_.descriptor(), relative.c_str(), &how, sizeof how)), {});
  // Seccomp filters may refuse the call with EPERM; a rename meanwhile may make the kernel ask for a retry.
  if (!folder && (errno == ENOSYS || errno == EPERM || errno == EAGAIN || errno == E2BIG)) return std::nullopt;
  return folder;
}

// The file itself by the kernel's walk, which refuses a link at every level, the last one too: the one call that
// reading a scanned file costs. Nothing when the walk is to be made as open_parent makes it, where folders must be
// known or the kernel cannot walk so.
std::optional<File> ConfinedFolder::open_in_one_call(const std::string& path, int flags) const {
  const auto part = relative_part(path);
  // O_TMPFILE includes the bit of O_DIRECTORY, so all of its bits must be present: a test for a
  // nonzero result would take the opening of a folder for a creation. Opens that create go the
  // other way because no mode is passed to the kernel here.
  const bool creates = (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
  // Where folders must be known, the parent has to be opened and looked up, which a single call to
  // the file does not allow.
  if (!folder_ || !part || known_ != nullptr || creates || (mounts_ == Mounts::kStay && mount_id_ == 0))
    return std::nullopt;
  const std::string relative = strip_trailing_slashes(*part);
  for (size_t start = 0; start <= relative.size();) {
    const size_t end = std::min(relative.find('/', start), relative.size());
    const std::string_view component = std::string_view(relative).substr(start, end - start);
    // Names that open_parent skips or refuses are left to it, so that there is one place that
    // decides about them: "a//b" takes the longer way and is opened there, "a/../b" is refused
    // there.
    if (component.empty() || component == "." || component == "..") return std::nullopt;
    start = end + 1;
  }
  const uint64_t mounts = mounts_ == Mounts::kStay ? RESOLVE_NO_XDEV : 0;
  open_how how{.flags = static_cast<uint64_t>(flags | O_NOFOLLOW | O_CLOEXEC),
               .resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS | mounts};
  File file(static_cast<int>(syscall(SYS_openat2, folder_.descriptor(), relative.c_str(), &how, sizeof how)), path);
  // These errors say that the call itself could not be made or should be retried. Others, such as
  // ENOENT or ELOOP, are answers about the path and are returned in the closed File.
  if (!file && (errno == ENOSYS || errno == EPERM || errno == EAGAIN || errno == E2BIG)) return std::nullopt;
  return file;
}

bool ConfinedFolder::is_on_own_mount(int folder, const char* name) const {
  if (mounts_ == Mounts::kEnter) return true;
  const uint64_t mount = mount_id_of(folder, name);
  // An id that is unknown matches nothing, so with Mounts::kStay an entry whose mount the kernel
  // does not tell is treated as lying on another one.
  return mount != 0 && mount == mount_id_;
}

ConfinedFolders::ConfinedFolders(const std::vector<std::string>& paths, ConfinedFolder::Mounts mounts) {
  folders_.reserve(paths.size());
  for (const std::string& path : paths) folders_.emplace_back(path, mounts);
}

const ConfinedFolder* ConfinedFolders::find(const std::string& path) const {
  // The first folder in the given order wins, also when a later one lies deeper and holds the path
  // too. The pointer leads into this object and is valid no longer than its list of folders.
  const auto found = std::ranges::find_if(folders_, [&](const ConfinedFolder& folder) { return folder.holds(path); });
  return found == folders_.end() ? nullptr : &*found;
}

std::optional<ConfinedFolders> hold_argument_folders(const std::vector<std::string>& arguments) {
  constexpr size_t kMostHeldFolders = 64;
  std::vector<std::string> folders;
  for (const std::string& path : arguments) {
    std::string folder = direxists(path) ? add_trailing_slash(path) : containing_folder(path);
    // "a/x" and "a/y" both stand for "a/", which is held once and counts once towards the limit.
    if (std::ranges::find(folders, folder) == folders.end()) folders.push_back(std::move(folder));
    // Each held folder keeps a descriptor open. Past 64 different ones none is held at all, and
    // the caller gets nothing in place of a part of them.
    if (folders.size() > kMostHeldFolders) return std::nullopt;
  }
  return ConfinedFolders(folders);
}

bool rename_file(const std::string& from, const std::string& to, Replace replace) {
  if (replace == Replace::kYes ? std::rename(from.c_str(), to.c_str()) == 0 : rename_without_replacing(from, to)) {
    return true;
  }
  // Kept across the messages below, so that the caller still finds the reason for the failed
  // rename.
  const int reason = errno;
  print_message("51797: ERROR NIX renaming\n");
  print_message("51798: from <<%s>>\n", from.c_str());
  print_message("51799: to   <<%s>>\n", to.c_str());
  // Lists the name byte by byte with its numbers, so that a character that does not show on the
  // screen can be found.
  for (size_t i = 0; i < from.size(); ++i) print_verbose("51802: %03zu %03d %c\n", i, from[i], from[i]);
  errno = reason;
  return false;
}

std::string numbered_name(const std::string& path, int number) {
  // Number 0 stands for the name as it is. With 7, "d/a.txt" becomes "d/a_00007.txt".
  if (number == 0) return path;
  return format_text("%s%s_%05d.%s", extract_path(path).c_str(), extract_name_noext(path).c_str(), number,
                     extract_extension(path).c_str());
}

std::string make_unique_name(const std::string& path) {
  for (int number = 0; number <= kLastFreeNameNumber; ++number) {
    std::string candidate = numbered_name(path, number);
    // A dangling link counts as taken too. The name is only found, not reserved, so a caller must
    // still create it exclusively and be ready to find it taken. When all numbers are used up the
    // result is empty.
    if (!path_exists(candidate)) return candidate;
  }
  return "";
}

std::string resolve_realpath(const std::string& path) {
  constexpr size_t kMaxLength = 33000;
  if (path.size() > kMaxLength) engine::throw_engine_error("33975:  realpath");
  std::error_code error;
  // Every part of the path has to exist for this to succeed. A path that cannot be resolved comes
  // back as it was given.
  const auto resolved = std::filesystem::canonical(path, error);
  if (!error) return resolved;
  print_debug("38761: error on realpath of %s\n", path.c_str());
  return path;
}

int64_t getfreespace(const std::string& path) {
  // For a path that is yet to be made, the volume of the nearest folder above it is measured. An
  // empty path means the current folder.
  const std::string folder = path.empty() ? "." : direxists(path) ? path : nearest_existing_folder(path);
  print_debug("22325: LINUX: getfreespace\n");
  struct statvfs volume;
  if (statvfs(folder.c_str(), &volume) != 0) return 0;
  // f_bavail leaves out the blocks reserved for the superuser, and f_frsize is the unit in which
  // it counts: 1000 blocks of 4096 bytes are 4096000 bytes. A result of 0 can also mean that the
  // volume could not be asked.
  return static_cast<int64_t>(volume.f_bavail * volume.f_frsize);
}

bool saggiascrivibilitacartella(const std::string& path) {
  if (path.empty()) {
    print_debug("20574: empty folder to be checked\n");
    return false;
  }
  // Finds out by trying: the folder is made when it is missing and a small file is written into
  // it. Permissions alone would not show a full disk. The folder stays in place afterwards.
  const std::string folder = containing_folder(path);
  print_debug3("20857: i_cartella %s\n", path.c_str());
  print_debug3("20859: i_cartella %s\n", extract_path(path).c_str());
  print_debug3("20580: Folder %s\n", folder.c_str());
  print_debug2("20583: Percorso %s\n", folder.c_str());
  // Through a link of another user on the way the folder would be one of their choosing: nothing is made or probed
  // there.
  std::ignore = open_own_folder(folder);
  // The result is not needed: when the folder could not be made, creating the probe fails.
  make_dirs(folder);

  // Another run may be probing the same folder and take the name first.
  constexpr int kAttempts = 100;
  const std::string wanted = folder + "test$$$.txt.me";
  print_debug3("20593: TEST FILE PRE  <<%s>>\n", wanted.c_str());
  // Done before a name is chosen, so that a probe from an earlier run does not push this one on to
  // a numbered name.
  remove_left_probe(wanted);
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    const std::string probe = make_unique_name(wanted);
    print_debug2("20595: TEST FILE POST <<%s>>\n", probe.c_str());
    if (can_write_probe(probe)) return true;
    // EEXIST means that the name was taken between the search and the exclusive creation, so a new
    // search is worth while. Other errors, such as a missing permission, would come back each
    // time.
    if (errno != EEXIST) break;
  }
  return false;
}

std::optional<std::vector<std::string>> readfiletoarray(const std::string& path, Keeper keeper) {
  // Anything at a name of the run's own, a dangling link too, is the run's to judge.
  if (keeper == Keeper::kRun ? !path_exists(path) : !fileexists(path)) {
    print_message("85073: cannot find %s\n", path.c_str());
    return std::nullopt;
  }
  std::vector<std::string> lines;
  try {
    File file = keeper == Keeper::kRun ? open_own_file(path, O_RDONLY) : freadopen(path);
    if (!file) throw FileError("open", path, errno);
    lines = split_string(file.read_to_end(), '\n');
  } catch (const RefusedFile&) {
    // A refusal is passed on to the caller, whereas a file that merely cannot be opened or read
    // ends in a message and an empty result.
    throw;
  } catch (const FileError&) {
    print_message("85083: cannot open file %s\n", path.c_str());
    return std::nullopt;
  }
  for (std::string& line : lines) {
    // Removes every carriage return in the line, not just one at its end.
    std::erase(line, '\r');
    print_debug3("85102: line %s\n", line.c_str());
  }
  return lines;
}

std::optional<std::vector<std::string>> list_folder(const std::string& folder) {
  const File file = File::open(folder, O_RDONLY | O_DIRECTORY);
  return file ? list_folder(file) : std::nullopt;
}

std::optional<std::vector<std::string>> list_folder(const File& folder) {
  std::vector<std::string> names;
  // A listing that breaks off gives nothing, so that a part of the names is not taken for all of
  // them.
  if (!for_each_entry(folder, [&](std::string_view name, unsigned char) { names.emplace_back(name); })) {
    return std::nullopt;
  }
  // The kernel gives the names in an order of the file system's own; sorting makes it the same
  // each time.
  std::sort(names.begin(), names.end());
  return names;
}

// Starts at the descriptor's current position, so a second pass over the same File needs a seek to
// 0 first. Entries may already have been handed over when false is returned, so callers must check
// the result before they rely on what they collected.
bool for_each_entry(const File& folder, const std::function<void(std::string_view name, unsigned char type)>& take) {
  alignas(dirent64) char buffer[1 << 15];
  ssize_t size;
  while ((size = getdents64(folder.descriptor(), buffer, sizeof buffer)) > 0) {
    for (ssize_t offset = 0; offset < size;) {
      const auto* entry = reinterpret_cast<const dirent64*>(buffer + offset);
      if (const std::string_view name = entry->d_name; name != "." && name != "..") take(name, entry->d_type);
      // Records differ in length, and each one tells where the next begins.
      offset += entry->d_reclen;
    }
  }
  // The loop ends on 0 at the end of the folder, or on -1 when reading fails.
  return size == 0;
}

std::vector<std::string> list_files_by_extension(const std::string& folder, std::string_view extension,
                                                 bool full_path) {
  const std::string prefix = folder.empty() ? "" : add_trailing_slash(folder);
  const auto names = list_folder(folder.empty() ? "." : folder);
  if (!names) {
    print_message("54826: cannot scan in <<%s>>\n", prefix.c_str());
    return {};
  }
  std::vector<std::string> listed;
  for (const std::string& name : *names) {
    const std::string form = full_path ? prefix + name : name;
    print_debug3("54847: i_path     %s\n", prefix.c_str());
    print_debug3("54848: thename    %s\n", name.c_str());
    print_debug3("54849: fullname   %s\n", form.c_str());
    print_debug3("54850: estensione %s\n", extract_extension(name).c_str());
    // An empty extension lets every name through. The type of an entry is not asked, so a folder
    // with a matching name is listed as well.
    if (!extension.empty() && extract_extension(name) != extension) continue;
    print_debug2("54860: ZZZZ %s\n", form.c_str());
    listed.push_back(form);
  }
  return listed;
}

void print_errno(const std::string& text) {
  const int reason = errno;
  const auto lock = lock_console();
  flush_console();
  // perror reads errno, which locking or flushing may have changed. It is put back once more
  // afterwards for the caller.
  errno = reason;
  std::perror(visible_name(text).c_str());
  errno = reason;
}

void print_os_error(std::string_view prefix, std::string_view text) {
  if (!g_quiet) print_errno(std::string(prefix).append(":").append(text));
}

void raise_runtime_error(const std::string& text) {
  // Printed first, while errno still belongs to the failure. The exception carries the text alone,
  // without the system's reason.
  print_os_error("11896", text);
  throw std::runtime_error(text);
}
