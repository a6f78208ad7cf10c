// cp: copies files, and the files directly in folders, into one folder.

#include <fcntl.h>

#include <algorithm>
#include <optional>
#include <set>
#include <utility>

#include "cli/archiver.h"
#include "filetools/mirror/folder_pairing.h"
#include "filetools/mirror/shared_files.h"
#include "foundation/console.h"
#include "foundation/numbers.h"
#include "foundation/paths.h"
#include "foundation/process.h"
#include "foundation/text.h"
#include "hash/verified_copy.h"
#include "scan/folder_scanner.h"
#include "scan/tree_walker.h"

namespace {

void print_heading() {
  print_message("54242: Your friendly neighborhood cp/copy %s%s\n",
                g_verify ? " without a trusting attitude (-verify) " : "",
                g_paranoid ? " no overwrite (-paranoid) " : "");
}

// Each argument, when it is a folder, or else the folder that holds it.
std::vector<std::string> folders_of(const std::vector<std::string>& arguments) {
  std::vector<std::string> folders;
  for (const std::string& argument : arguments) {
    folders.push_back(direxists(argument) ? argument : containing_folder(argument));
  }
  return folders;
}

// This run's own command line, with -append: it goes on with the copies that a stop cut short.
std::string resuming_command_line() {
  std::vector<std::string> words;
  try {
    words = split_string(File::open_read("/proc/self/cmdline").read_to_end(), '\0');
  } catch (const FileError&) {
    return "";
  }
  std::string line;
  for (const std::string& word : words) line += (line.empty() ? "" : " ") + shell_quote(word);
  return std::ranges::find(words, "-append") == words.end() ? line + " -append" : line;
}

class CopyRun {
 public:
  explicit CopyRun(std::string destination) : destination_(std::move(destination)) {}

  int run(const std::vector<std::string>& arguments, const FileSelection& selection) {
    source_folders_ = folders_of(arguments);
    // Before the probe of writability, which writes there.
    if (const std::string* source = source_folder_written_into()) return refuse_overlap(*source);
    if (!g_force && !saggiascrivibilitacartella(destination_)) {
      print_message("33493: sorry -to directory seems not writeable. Use -force to bypass\n");
      return kStatusError;
    }
    if (const std::string* source = open_destination()) return refuse_overlap(*source);
    collect_sources(arguments, selection);
    if (sources_.empty()) {
      print_message("33461: cannot build source file list\n");
      return kStatusError;
    }
    if (!has_room()) return kStatusError;
    print_message("54302:         Space needed             Space free\n");
    for (const auto& [name, record] : sources_) copy(name, record);
    return report_balance();
  }

 private:
  void fail(const std::string& subject) {
    print_message("54323: ERROR: %s\n", subject.c_str());
    failed_ = true;
  }

  void collect_sources(const std::vector<std::string>& arguments, const FileSelection& selection) {
    source_folders_held_ = hold_argument_folders(arguments);
    FolderScanner scanner(selection, sources_, FolderScanner::Filter::kPruneOnly);
    for (const std::string& argument : arguments) {
      scanner.scan_folder(argument, false);
      // The scanner passes over links and devices, which is no way to treat one that was asked for by name.
      if (!get_file_info(argument) && !direxists(argument)) fail(argument);
    }
    for (const std::string& path : scanner.failures().failed_paths()) fail(path);
    std::erase_if(sources_, [](const auto& entry) { return is_folder_name(entry.first); });
    for (const auto& [name, record] : sources_) expected_bytes_ += record.size;
  }

  int refuse_overlap(const std::string& source) const {
    mirror::refuse_overlap(source, destination_);
    return kStatusError;
  }

  // The other files there, which a copy would replace, are no less the sources' than those it reads. A bind mount can
  // show such a folder under any name, and an overlay may write into one. Null when the destination is none of them.
  const std::string* source_folder_written_into() const {
    FileIdentities destination;
    destination.add(destination_);
    return source_folder_written_into(std::move(destination));
  }

  const std::string* source_folder_written_into(FileIdentities destination) const {
    FoldersMet destinations;
    destinations.entered = std::move(destination);
    for (const std::string& folder : source_folders_) {
      FoldersMet source;
      source.entered.add(folder);
      if (share_a_folder({&source, &destinations}) || are_joined_by_overlay(folder, destination_)) return &folder;
    }
    return nullptr;
  }

  // The copies go only where the destination leads once opened, and that must still be no source's folder, which is
  // returned otherwise.
  const std::string* open_destination() {
    if (!direxists(destination_)) make_dirs(destination_);
    into_.emplace(destination_, ConfinedFolder::Mounts::kEnter, ConfinedFolder::TopLink::kFollowed);
    const auto opened = into_->own_status();
    if (!opened) return nullptr;  // each copy fails, and says so
    FileIdentities destination;
    destination.add(*opened);
    return source_folder_written_into(std::move(destination));
  }

  // What -append may resume: nothing or any other entry (the copy refuses what is no regular file), or an old copy,
  // the very file judged here. One that shares its file, as another name's or a source's, is written afresh, as every
  // old copy is without -append.
  struct Resumption {
    bool append = false;
    std::optional<FileStamp> old_copy;
  };
  Resumption resumption(const std::string& copy_path) {
    if (!g_append) return {};
    const auto status = into_->status(copy_path);  // opening a device may move it
    if (!status || !S_ISREG(status->st_mode)) return {.append = true};
    const File present = into_->open(copy_path, O_RDONLY | O_NONBLOCK);
    if (!present || !S_ISREG(present.status().st_mode)) return {.append = true};
    if (shared_.is_shared(present)) return {};
    return {.append = true, .old_copy = FileStamp::of(present.status())};
  }

  bool has_room() const {
    const int64_t free_bytes = getfreespace(destination_);
    if (free_bytes >= expected_bytes_) return true;
    print_message("\n");
    print_separator('*');
    print_message("54294: WARNING FREE SPACE %s NEEDED %s\n", format_thousands(free_bytes).c_str(),
                  format_thousands(expected_bytes_).c_str());
    print_separator('*');
    if (!g_space) print_message("34794: quit because not enough space; -space to bypass\n");
    return g_space;
  }

  void copy(const std::string& source, const DT& record) {
    print_naming({source}, "%21s  %21s  %s\n", format_thousands(record.size).c_str(),
                 format_thousands(getfreespace(destination_)).c_str(), source.c_str());
    const bool would_replace_earlier_copy = !g_paranoid && !taken_names_.insert(extract_filename(source)).second;
    if (would_replace_earlier_copy) return fail(source);

    const Resumption resumed = resumption(destination_ + extract_filename(source));
    const ConfinedFolder* folder = source_folders_held_ ? source_folders_held_->find(source) : nullptr;
    const ScannedCopy copied =
        copy_scanned_file(source, {.device = record.device, .inode = record.inode}, folder, destination_,
                          {.append = resumed.append,
                           .verify = g_verify,
                           .skip_space_check = g_space,
                           .overwrite = !g_paranoid,
                           .within = &*into_,
                           .resumed = resumed.old_copy,
                           .resumed_by = resumed_by_});
    if (copied.is_replaced) {
      print_replaced_file("33462", source);
      expected_bytes_ -= record.size;
      unsteady_ = true;
      return;
    }
    const std::string& output = copied.output;
    if (output.empty()) return fail(source);
    if (copied.changed_while_read) {
      print_changed_file("33463", source);
      unsteady_ = true;
    }
    const auto written = into_->status(output);
    output_bytes_ += written ? written->st_size : 0;
    ++copied_files_;
  }

  int report_balance() const {
    print_separator('-');
    print_message("%21s   bytes output file\n", format_thousands(output_bytes_).c_str());
    print_message("%21s   bytes input  file\n", format_thousands(expected_bytes_).c_str());
    print_message("%21s   files OK\n", format_thousands(copied_files_).c_str());
    print_message("%21s   files expected\n", format_thousands(std::ssize(sources_)).c_str());
    if (failed_) return kStatusError;  // each failure has been named
    if (output_bytes_ == expected_bytes_) return unsteady_ ? kStatusWarning : kStatusOk;
    print_message("33497: Written %s != expected %s\n", format_thousands(output_bytes_).c_str(),
                  format_thousands(expected_bytes_).c_str());
    return kStatusError;
  }

  const std::string destination_;
  // Only a copy under the source's own name is found again; one under a free name is a new copy each time.
  const std::string resumed_by_ = g_paranoid ? "" : resuming_command_line();
  std::optional<ConfinedFolder> into_;  // the destination as opened
  DTMap sources_;
  std::vector<std::string> source_folders_;
  std::optional<ConfinedFolders> source_folders_held_;  // as opened before their scan, to read the sources through
  mirror::SharedFiles shared_{[this] {
    FileIdentities files;
    for (const std::string& folder : source_folders_) files.add(files_below(folder, false));
    return files;
  }};
  std::set<std::string> taken_names_;
  int64_t expected_bytes_ = 0;
  int64_t output_bytes_ = 0;
  int64_t copied_files_ = 0;
  bool failed_ = false;
  bool unsteady_ = false;  // a source was no longer the scanned file, or changed while read
};

}  // namespace

int Archiver::cp() {
  print_heading();
  if (files.empty()) {
    print_message("33433: No source files\n");
    return kStatusError;
  }
  // An empty name, as an unset shell variable gives, would turn into the root folder.
  if (to_list.size() != 1 || to_list[0].empty()) {
    print_message("33438: exactly one -to required\n");
    return kStatusError;
  }
  return CopyRun(add_trailing_slash(to_list[0])).run(files, selection());
}
