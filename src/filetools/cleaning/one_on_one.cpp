// 1on1: deletes from one folder the files that another folder holds too.

#include <unistd.h>

#include <algorithm>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "cli/archiver.h"
#include "filetools/mirror/folder_pairing.h"
#include "filetools/twin_deletion.h"
#include "foundation/console.h"
#include "foundation/filesystem.h"
#include "foundation/numbers.h"
#include "foundation/paths.h"
#include "foundation/progress.h"
#include "hash/parallel_hash.h"
#include "scan/ordering.h"
#include "scan/parallel_scan.h"

namespace {

using HashedFiles = std::vector<HashedPath>;

std::string count_of(const auto& container) { return format_thousands(std::ssize(container)); }

void end_progress_line() {
  print_separator(' ');
  print_message("\n");
}

// A dry run leaves even the folder's date alone. A missing folder is not created here, but reported by the scan.
bool is_unwritable(const std::string& folder) {
  if (!direxists(folder)) return false;
  return g_kill ? !saggiascrivibilitacartella(add_trailing_slash(folder)) : access(folder.c_str(), W_OK) != 0;
}

// The order of the tests matters: files[0] is read only once the count is known to be one, and the
// overlap test needs two names that are not empty. The first test that fails prints its message,
// and the return after the chain refuses the run.
bool accepts_arguments(const std::vector<std::string>& files) {
  if (g_deleteinto.empty()) {
    print_message("63841: you must enter a -deleteinto folder\n");
  } else if (files.size() != 1 || files[0].empty()) {  // an empty name would turn into the root folder
    print_message("63846: you must enter exactly ONE source folder\n");
  } else if (are_same_or_nested(files[0], g_deleteinto)) {
    print_message("63855: the source and -deleteinto must not be one folder, nor lie one inside the other\n");
  } else {
    return true;
  }
  return false;
}

// The probe writes into -deleteinto, which may be the source: only once the folders are known to lie apart, through
// mounts too.
bool may_write_into_target() {
  // With g_space set the left side already decides, so the folder is not probed at all.
  if (g_space || !is_unwritable(g_deleteinto)) return true;
  print_message("63849: Cannot write in -deleteinto folder <<%s>>, bypass with -space\n", g_deleteinto.c_str());
  return false;
}

// A file as the scan saw it, with its size at hand for sorting and searching. The scan's own
// record travels along, since the hashing takes it next to the path.
struct SizedFile {
  int64_t size;
  std::string name;
  FileInfo scanned;
};

std::vector<SizedFile> files_of(const std::vector<ScannedEntry>& table) {
  std::vector<SizedFile> files;
  for (const ScannedEntry& entry : table) {
    // Folders have no content to compare, so they drop out here. The files keep the order of the
    // table.
    if (!is_folder_name(entry.name)) files.push_back({entry.info.size, entry.name, entry.info});
  }
  return files;
}

// The files worth hashing: those with one of the same size on the other side. Both lists are in name order.
struct Suspects {
  std::vector<SizedFile> sources;
  std::vector<SizedFile> targets;
  int64_t source_bytes = 0;
  int64_t pairs = 0;
};

// Finds the pairs by binary search instead of comparing each source with each target. Sources of
// 5, 5 and 9 bytes against targets of 5, 5 and 7 bytes leave two sources and two targets to hash,
// with pairs = 2 + 2 = 4 and source_bytes = 10; the files of 7 and 9 bytes are not read at all.
Suspects match_sizes(std::vector<SizedFile> sources, std::vector<SizedFile> targets) {
  // The searches by size below work only on a list that goes by size first.
  std::ranges::sort(targets, chunk_key_less);
  for (size_t i = 0; g_debug3 && i < targets.size(); ++i) {
    print_message("63845: Destbysize  %08zu %21s  %s\n", i, format_thousands(targets[i].size).c_str(),
                  targets[i].name.c_str());
  }
  Suspects suspects;
  std::unordered_set<int64_t> shared_sizes;
  for (SizedFile& source : sources) {
    // The run is a view into targets, not a copy, so targets must not be changed inside this loop.
    const std::span run(std::ranges::lower_bound(targets, source.size, {}, &SizedFile::size),
                        std::ranges::upper_bound(targets, source.size, {}, &SizedFile::size));
    // A source whose size no target has cannot have a copy there, so hashing it would be wasted
    // reading.
    if (run.empty()) continue;
    if (g_debug3) {
      print_message("63868: source2ha %21s %s\n", format_thousands(source.size).c_str(), source.name.c_str());
      for (const SizedFile& file : run) print_message("69046:   ADD2DEST %08ld %s\n", file.size, file.name.c_str());
    }
    // insert reports true just for the first source of a size. Without this test a second source
    // of that size would add the same targets again, and each of them would later stand twice in
    // its group and be counted and handled twice.
    if (shared_sizes.insert(source.size).second)
      suspects.targets.insert(suspects.targets.end(), run.begin(), run.end());
    // This counts combinations, not files: three sources and four targets of one size make 12
    // pairs, though just four targets are hashed.
    suspects.pairs += std::ssize(run);
    suspects.source_bytes += source.size;
    suspects.sources.push_back(std::move(source));
  }
  // The runs were appended in the order in which the sources met their sizes, so the name order
  // has to be restored.
  std::ranges::sort(suspects.targets, {}, &SizedFile::name);
  return suspects;
}

void trace_suspects(const char* heading, const char* label, const std::vector<SizedFile>& files) {
  if (!g_debug3) return;
  print_message("%s card %08zu\n", heading, files.size());
  for (size_t i = 0; i < files.size(); ++i)
    print_message("%s %08zu size %21s %s\n", label, i, format_thousands(files[i].size).c_str(), files[i].name.c_str());
}

void trace_digests(const char* label, const HashedFiles& files) {
  for (size_t i = 0; i < files.size(); ++i)
    print_debug3("%s %08zu %s %s\n", label, i, files[i].digest.c_str(), files[i].path.c_str());
}

struct HashedSuspects {
  HashedFiles sources;
  HashedFiles targets;  // by digest, then by path

  // As for any path that could not be read.
  int status() const {
    // An empty digest alone means that the file was not read; an unsteady file is told apart by
    // its flag. g_ignore silences the first kind but not the second: with it set, one unread file
    // still gives kStatusOk, while one unsteady file gives kStatusWarning.
    const auto is_unread = [](const HashedPath& file) { return file.digest.empty() && !file.is_unsteady; };
    const auto is_unsteady = [](const HashedPath& file) { return file.is_unsteady; };
    const bool any_unread = std::ranges::any_of(sources, is_unread) || std::ranges::any_of(targets, is_unread);
    const bool any_unsteady = std::ranges::any_of(sources, is_unsteady) || std::ranges::any_of(targets, is_unsteady);
    return (any_unread && !g_ignore) || any_unsteady ? kStatusWarning : kStatusOk;
  }
};

HashedSuspects hash_suspects(const Suspects& suspects, size_t threads, const ConfinedFolder& source_folder,
                             const ConfinedFolder& target_folder) {
  // Splits the list into two vectors that run in step: scanned[i] belongs to paths[i]. The folder
  // is passed along because sources and targets are read through different ones.
  const auto hash_all = [&](const std::vector<SizedFile>& files, const ConfinedFolder& folder) {
    std::vector<std::string> paths;
    std::vector<FileInfo> scanned;
    for (const SizedFile& file : files) {
      paths.push_back(file.name);
      scanned.push_back(file.scanned);
    }
    return hash_files_parallel(chosen_hash_name, 2 * suspects.source_bytes, paths, threads, scanned, &folder).files;
  };
  end_progress_line();
  print_message("69145: Running on hash %s\n", chosen_hash_name.c_str());
  trace_suspects("63882: Source", "63886: To be hashed source", suspects.sources);
  trace_suspects("63887: Dest  ", "63889: To be hashed dest  ", suspects.targets);

  HashedFiles sources = hash_all(suspects.sources, source_folder);
  print_debug3("69073: ----------------- %s\n", count_of(sources).c_str());
  trace_digests("63900: SOURCE", sources);
  print_debug3("63902: Deduplicating tobehasheddest pre  %9s\n", format_thousands(suspects.pairs).c_str());
  print_debug3("63907: Deduplication                post %9s\n", count_of(suspects.targets).c_str());

  HashedFiles targets = hash_all(suspects.targets, target_folder);
  // The groups are filled by walking this list from front to back, so this order also decides the
  // order in which the targets of one group are deleted or printed.
  std::ranges::sort(targets);
  print_debug3("63912: dedup tobehashed_dest hashname pre  ----------------- %s\n", count_of(targets).c_str());
  print_debug3("63916: dedup tobehashed_dest hashname post ----------------- %s\n", count_of(targets).c_str());
  trace_digests("63920: DEST  ", targets);
  if (g_debug3) print_separator('-');
  print_debug3("69097: Source            cardinality %08zu\n", suspects.sources.size());
  print_debug3("69098: Source_hashname   cardinality %08zu\n", sources.size());
  end_progress_line();
  return {std::move(sources), std::move(targets)};
}

// Matches the sources with the targets group by group, so that a million equal files do not cost a million squared.
class DuplicateRemoval {
 public:
  // The folders are those of the sources and the targets, as they were before the scan.
  DuplicateRemoval(HashedSuspects hashed, const ConfinedFolder& source_folder, const ConfinedFolder& target_folder)
      : sources_(std::move(hashed.sources)),
        targets_(std::move(hashed.targets)),
        source_folder_(source_folder),
        target_folder_(target_folder) {
    // The groups hold positions in targets_, which is const, so the positions stay valid for the
    // life of the object. Each target is entered in both maps, because the totals need both counts
    // whichever of the two rules decides about the deletion.
    for (size_t i = 0; i < targets_.size(); ++i) {
      // Files that could not be read share the empty digest. Entered here, an unread source and an
      // unread target would pass for equal.
      if (targets_[i].digest.empty()) continue;
      by_digest_[targets_[i].digest].targets.push_back(i);
      by_digest_and_name_[digest_and_name(targets_[i])].targets.push_back(i);
    }
  }

  // Returns how many files could not be deleted.
  int64_t run() {
    // Counting has to come before the loop, because handle_source takes targets out of the groups
    // as it deals with them.
    count_matches();
    const int64_t start_ms = now_ms();
    for (size_t i = 0; i < sources_.size(); ++i) handle_source(i);
    end_progress_line();
    // The added millisecond keeps the divisor above zero when the run ends at once: 500 files in
    // 999 ms give 500 * 1000 / 1000 = 500 files/s.
    if (deleted_ > 0) print_message("64065: Deleted %.0f files/s\n", deleted_ * 1000.0 / (now_ms() - start_ms + 1));
    print_matches();
    g_kill ? print_deletions() : print_dry_run();
    return failures_;
  }

  // Some pair changed between its compare and the deletion, or its target lay on another mount.
  bool saw_changes() const { return changed_ > 0; }

 private:
  // The targets that share one key, which is a digest or a digest with a file name. All sources
  // with that key work on the same group, so a target that one of them has dealt with is gone for
  // the others.
  struct Group {
    std::vector<size_t> targets;  // those not dealt with yet
    bool is_counted = false;
  };

  // A file name cannot contain a slash, so digest and name cannot run into each other: digest ab12
  // and path d/x.txt give ab12/x.txt.
  static std::string digest_and_name(const HashedPath& file) { return file.digest + '/' + extract_filename(file.path); }

  // The targets that a source makes redundant.
  Group& duplicates_of(const HashedPath& source) {
    // Looking up an unknown key creates an empty group, which simply means that there is nothing
    // to delete. The reference stays good while more groups are added, as an unordered_map does
    // not move its elements.
    return g_checksum ? by_digest_[source.digest] : by_digest_and_name_[digest_and_name(source)];
  }

  // Pairs are added up per source, files once per group. Take sources a.txt and b.txt and targets
  // a.txt, c.txt and d.txt, all of one digest: same_hash_pairs_ is 3 + 3 = 6 and same_name_pairs_
  // is 1, while to_be_deleted_ is 3 with g_checksum and 1 without.
  void count_matches() {
    for (const HashedPath& source : sources_) {
      same_hash_pairs_ += std::ssize(by_digest_[source.digest].targets);
      same_name_pairs_ += std::ssize(by_digest_and_name_[digest_and_name(source)].targets);
      // std::exchange sets the mark and hands back the old one, so a group is counted for the
      // first source that reaches it and skipped for the others.
      if (Group& group = duplicates_of(source); !std::exchange(group.is_counted, true)) count_group(group);
    }
    print_debug2("64016: Temp size pre  %12s\n",
                 format_thousands(g_checksum ? same_hash_pairs_ : same_name_pairs_).c_str());
    print_debug2("64023: Temp size post %12s\n", format_thousands(to_be_deleted_).c_str());
  }

  void count_group(const Group& group) {
    to_be_deleted_ += std::ssize(group.targets);
    // When files are really deleted, delete_if_equal adds up their sizes; adding them here too
    // would double the sum. Without g_verbose a dry run does not ask for the sizes, bytes_ stays 0
    // and print_bytes prints nothing.
    if (g_kill || !g_verbose) return;
    for (const size_t target : group.targets) bytes_ += prendidimensionefile(targets_[target].path);
  }

  void handle_source(size_t i) {
    const HashedPath& source = sources_[i];
    if (source.digest.empty()) return;
    print_debug3("63933: %08zu search hash       %s (%s)\n", i, source.digest.c_str(), source.path.c_str());
    std::vector<size_t>& duplicates = duplicates_of(source).targets;
    if (g_kill) {
      show_deletion_progress(i);
      // A result of true means dealt with, not deleted: the target leaves the group even after a
      // failure, so that later sources do not try it again. A result of false leaves it there for
      // the next source with the same key.
      std::erase_if(duplicates, [&](size_t target) { return delete_if_equal(target, source); });
    } else if (g_verbose) {
      for (const size_t target : duplicates) print_target("63944: TO BE ERASED", target);
    }
  }

  // Equal digests are no proof, and a mount can show one file in both trees.
  // False when the target is no copy of this source, though it may be one of the next.
  bool delete_if_equal(size_t target, const HashedPath& hashed_source) {
    const std::string& path = targets_[target].path;
    const std::string& source = hashed_source.path;
    if (is_same_entry(source, path)) return keep(path, source, "63937: Kept %s: it is no copy of %s\n");
    // The size must be read before the deletion, as there is no file left to ask afterwards.
    const int64_t size = prendidimensionefile(path);
    // Different content or the same file says something about this one source, so those cases
    // return false and another source may still match. Another mount, a change or a failed
    // deletion settles the target for good, so those return true.
    switch (delete_twin(target_folder_, path, source_folder_, source, {targets_[target].stamp, hashed_source.stamp})) {
      case TwinDeletion::kDeleted:
        break;
      case TwinDeletion::kDifferent:
        return keep(path, source, "63937: Kept %s: it is no copy of %s\n");
      case TwinDeletion::kSameFile:
        return keep(path, source, "63938: Kept %s: it is the same file as %s, or on another file system\n");
      case TwinDeletion::kOtherMount:
        ++changed_;
        print_naming({path}, "63935: Kept %s: it lies on another mount than -deleteinto\n", path.c_str());
        return true;
      case TwinDeletion::kChanged:
        ++changed_;
        // Used here just for its message: the false that keep returns is dropped, and the target
        // counts as dealt with.
        keep(path, source, "63936: Kept %s: it or %s changed since they were compared\n");
        return true;
      case TwinDeletion::kFailed:
        print_naming({path}, "        63939: CANNOT DELETE %s\n", path.c_str());
        ++failures_;
        return true;
    }
    // Only kDeleted gets this far, since the other cases return from inside the switch.
    ++deleted_;
    bytes_ += size;
    if (g_verbose) print_target("63941: DELETED", target);
    return true;
  }

  // Returns false so that a caller can print and give up the target in one statement. Each format
  // must take two strings, the target first and the source second.
  static bool keep(const std::string& path, const std::string& source, const char* format) {
    print_naming({path, source}, format, path.c_str(), source.c_str());
    return false;
  }

  void print_target(const char* label, size_t target) const {
    print_naming({targets_[target].path}, "        %s   %08zu %s (%s)\n", label, target,
                 targets_[target].digest.c_str(), targets_[target].path.c_str());
  }

  void show_deletion_progress(size_t done) {
    // The division is whole, so of 1000 sources numbers 50 to 59 all give 5. Just the first of
    // them prints, because shown_percent_ then holds 5 already. The divisor is not zero, as this
    // is called from the loop over sources_.
    const size_t percent = done * 100 / sources_.size();
    if (g_noeta || percent % 5 != 0 || std::exchange(shown_percent_, percent) == percent) return;
    print_message("64026: Deleted so far %03zu%% (%12s of %12s)\r", percent,
                  format_thousands(static_cast<int64_t>(done)).c_str(), count_of(sources_).c_str());
  }

  void print_matches() const {
    print_message("63992: Same hash             %9s (same name too) %s\n", format_thousands(same_hash_pairs_).c_str(),
                  format_thousands(same_name_pairs_).c_str());
    // The difference counts pairs of equal digest but different name: 6 and 1 give 5. With
    // g_checksum the names do not matter, so nothing is spared.
    if (const int64_t spared = same_hash_pairs_ - same_name_pairs_; g_kill && !g_checksum && spared > 0)
      print_message("63994: Spared (no -checksum) %9s\n", format_thousands(spared).c_str());
    print_message("63995: To be deleted         %9s (%s)\n", format_thousands(to_be_deleted_).c_str(),
                  g_checksum ? "=hash, because -checksum" : "same name, same hash");
  }

  void print_deletions() const {
    print_message("63996: Deleted               %9s\n", format_thousands(deleted_).c_str());
    if (failures_ > 0) print_message("63997: Delete FAIL           %9s\n", format_thousands(failures_).c_str());
    print_bytes("63998: Space freed      ");
  }

  void print_dry_run() const {
    print_message("63996: DRY RUN because no -kill switch entered\n");
    print_bytes("63999: Space to be freed");
  }

  void print_bytes(const char* label) const {
    if (bytes_ > 0) print_message("%s %s (%s)\n", label, format_thousands(bytes_).c_str(), format_size(bytes_).c_str());
  }

  const HashedFiles sources_;
  const HashedFiles targets_;
  // Both folders are held by reference, so the caller has to keep them alive until run has
  // returned.
  const ConfinedFolder& source_folder_;
  const ConfinedFolder& target_folder_;
  std::unordered_map<std::string, Group> by_digest_;
  std::unordered_map<std::string, Group> by_digest_and_name_;

  int64_t same_hash_pairs_ = 0;
  int64_t same_name_pairs_ = 0;
  int64_t to_be_deleted_ = 0;
  int64_t deleted_ = 0;
  int64_t failures_ = 0;
  int64_t changed_ = 0;
  int64_t bytes_ = 0;  // freed, or to be freed
  // Starts at 0, so 0% counts as shown already and the first progress line comes at a later step.
  size_t shown_percent_ = 0;
};

}  // namespace

// Checks the arguments, scans both folders, narrows the files down by size, hashes what is left
// and only then deletes. Each refusal comes before the first deletion, so a run that ends early
// has removed nothing.
int Archiver::one_on_one() {
  print_message("69083: *** 1on1: delete the files that another folder holds too ***\n");
  if (!accepts_arguments(files)) return kStatusError;

  const ConfinedFolder source_folder(add_trailing_slash(files[0])),
      target_folder(add_trailing_slash(g_deleteinto), ConfinedFolder::Mounts::kStay);
  // The order of the roots fixes the meaning of scan.folders below: 0 is the source, 1 the folder
  // to delete from. Swapping them would delete the wrong files.
  const std::vector<std::string> roots{add_trailing_slash(files[0]), add_trailing_slash(g_deleteinto)};
  const FolderScan scan = scan_folders(roots, {.notes_folders = true});
  if (scan.overlapping_folders()) {  // a mount can show one tree in the other, which names do not betray
    mirror::refuse_overlap(roots[0], roots[1]);
    return kStatusError;
  }
  if (!may_write_into_target()) return kStatusError;
  const ScannedFolder &source = scan.folders[0], &target = scan.folders[1];
  if (source.files == 0) {
    print_message("63864: Cannot find files inside source folder %s\n", files[0].c_str());
    return kStatusError;
  }
  if (target.files == 0) {
    print_message("63872: Cannot find files inside source destination folder %s\n", g_deleteinto.c_str());
    return kStatusError;
  }

  const Suspects suspects = match_sizes(files_of(source.table), files_of(target.table));
  // The targets are read wherever they lie: one on another mount is kept when its turn to go comes.
  const ConfinedFolder target_to_read(roots[1]);
  HashedSuspects hashed = hash_suspects(suspects, threads, source_folder, target_to_read);
  // The status must be taken before the next statement moves hashed away.
  const int least_status = std::max(scan.status(), hashed.status());
  DuplicateRemoval removal(std::move(hashed), source_folder, target_folder);
  // run has to finish before saw_changes is asked, because the changes are counted while deleting.
  const int status = std::max(count_as_status(removal.run()), least_status);
  return std::max(status, removal.saw_changes() ? kStatusWarning : kStatusOk);
}
