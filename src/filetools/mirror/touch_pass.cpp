/*
 * Gives the copies of the master's folders, in each slave, the date and attributes that the
 * master's folder has now. It goes through the master's scanned folders, reads each one from disk
 * once and then stamps its copy in one slave after another. It belongs after the copying and
 * deleting, since adding or removing an entry changes the date of the folder around it. A failure
 * is counted in the report and the pass goes on.
 */
#include "filetools/mirror/touch_pass.h"

#include <algorithm>
#include <utility>

#include "filetools/mirror/file_equality.h"
#include "filetools/mirror/slave_folders.h"
#include "foundation/console.h"
#include "foundation/filesystem.h"
#include "foundation/numbers.h"
#include "foundation/paths.h"
#include "foundation/progress.h"
#include "options/options.h"

namespace mirror {
namespace {

class TouchPass {
 public:
  TouchPass(const Side& master, std::vector<NumberedSlave>& slaves, MirrorReport& report)
      : master_(master), report_(report) {
    // A target keeps references into this vector, so it must not grow or shrink while the pass
    // exists.
    for (NumberedSlave& slave : slaves) targets_.push_back({slave, SlaveFolders(master, slave.side, slave.folders)});
  }

  void run() {
    const Profile::Timer timer(report_.profile, Profile::kTouchPass);
    const std::vector<const std::string*> folders = readable_folders();
    for (size_t i = 0; i < folders.size(); ++i) {
      show_progress(static_cast<int64_t>(i), std::ssize(folders));
      touch_copies_of(*folders[i]);
    }
    if (!g_noeta) print_message("\n");
  }

 private:
  struct Target {
    const NumberedSlave& slave;
    SlaveFolders folders;  // its root as opened, so that a folder swapped for a link meanwhile leads nowhere
  };

  // The mode of a folder that could not be read would lock away the last good copy of it.
  std::vector<const std::string*> readable_folders() const {
    // These point into the master's scan table, which must stay unchanged during the pass.
    std::vector<const std::string*> folders;
    for (const ScannedEntry& entry : master_.scan.table) {
      if (is_folder_name(entry.name) && !master_.scan.failures.covers(entry.name)) folders.push_back(&entry.name);
    }
    return folders;
  }

  void show_progress(int64_t done, int64_t total) {
    const int64_t seconds = (now_ms() - start_ms_) / 1000;
    // Prints at most once a second. As shown_second_ starts at 0, nothing is shown in the first
    // second, which also keeps the division below from a zero: 500 folders after 4 seconds give
    // 125 a second.
    if (g_noeta || seconds <= shown_second_) return;
    shown_second_ = seconds;
    print_message("59341: Touching  %12s / %s @ %8s touch/s\r", format_thousands(done).c_str(),
                  format_thousands(total).c_str(), format_thousands(done / seconds).c_str());
  }

  void touch_copies_of(const std::string& folder) {
    const auto info = report_.profile.timed(Profile::kReadMasterFolder, [&] { return get_folder_info(folder); });
    // Counts as one error however many slaves there are, as none of them is tried.
    if (!info) {
      print_message("57820: Cannot getdirinfo on %s\n", folder.c_str());
      ++report_.touch_errors;
      return;
    }
    for (Target& target : targets_) {
      if (!touch_copy(folder, *info, target)) ++report_.touch_errors;
    }
  }

  bool touch_copy(const std::string& folder, const FileInfo& info, Target& target) {
    const std::string copy = target.slave.side.translate(master_, folder);
    if (!report_.profile.timed(Profile::kFindSlaveFolder, [&] { return target.folders.exists(copy); })) {
      print_message("57700: Salve folder does not exists %zu %s to %s\n", target.slave.number, folder.c_str(),
                    copy.c_str());
      return false;
    }
    // Without g_vesko the copy is stamped unseen. With it, a copy that already matches is left
    // alone and is not counted as touched, but still succeeds.
    if (!g_vesko || !is_stamped(copy, info)) {
      const Profile::Timer timer(report_.profile, Profile::kStampFolder);
      if (!stamp(target.folders.root(), copy, info)) return false;
      ++report_.touched_folders;
    }
    print_debug2("57703: Touch OK on slave %zu %s\n", target.slave.number, copy.c_str());
    return true;
  }

  static bool stamp(const ConfinedFolder& root, const std::string& copy, const FileInfo& info) {
    // The slave's root is no entry below itself, so it is stamped through its own open folder. A
    // copy below it must still be a folder when looked at, and that look's stamp goes along with
    // the change.
    if (!root.holds(copy)) return root.set_own_date(info.date, info.attr);
    const auto now = root.status(copy);
    return now && S_ISDIR(now->st_mode) && root.set_file_date(copy, FileStamp::of(*now), info.date, info.attr);
  }

  // A copy that cannot be read counts as not stamped, so that stamping it is at least tried.
  bool is_stamped(const std::string& copy, const FileInfo& wanted) {
    const auto info = report_.profile.timed(Profile::kReadSlaveFolder, [&] { return get_folder_info(copy); });
    return info && info->attr == wanted.attr && are_same_time(info->date, wanted.date);
  }

  const Side& master_;
  MirrorReport& report_;
  std::vector<Target> targets_;
  const int64_t start_ms_ = now_ms();
  int64_t shown_second_ = 0;
};

}  // namespace

void touch_folders(const Side& master, std::vector<NumberedSlave>& slaves, MirrorReport& report) {
  TouchPass(master, slaves, report).run();
}

}  // namespace mirror
