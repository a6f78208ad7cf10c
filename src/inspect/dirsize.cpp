// dirsize: how much the archive holds below the named folders.

#include <algorithm>
#include <tuple>

#include "cli/archiver.h"
#include "foundation/console.h"
#include "foundation/dates.h"
#include "foundation/numbers.h"
#include "foundation/paths.h"
#include "foundation/text.h"

namespace {

using Folders = std::vector<const DTMap::value_type*>;

// The folders that the arguments named, and how many arguments named none.
struct Choice {
  Folders folders;
  int64_t unmatched = 0;
};

// Counts arguments, not folders: each search loop comes here at most once per argument, so dirsize
// can subtract the count from the number of arguments.
void report_unmatched(Choice& choice, const std::string& name) {
  print_naming({name}, "31053: cannot find folder in the archive <<%s>>\n", name.c_str());
  ++choice.unmatched;
}

// Raises the size of every live folder to that of all files below it, and returns those folders.
Folders total_folder_sizes(DTMap& table) {
  Folders folders;
  std::vector<DTMap::value_type*> enclosing;  // in name order, what lies in a folder directly follows it
  for (auto& item : table) {
    const auto& [name, entry] = item;
    // A record with date 0 is not live, so it neither opens a folder nor adds its size to one.
    if (entry.date == 0) continue;
    while (!enclosing.empty() && !name.starts_with(enclosing.back()->first)) enclosing.pop_back();
    if (is_folder_name(name)) {
      enclosing.push_back(&item);
      // The pointers lead into the table itself, so files met later still raise the sizes seen
      // through them. They hold only while the table keeps these records.
      folders.push_back(&item);
    } else if (entry.size > 0) {
      // With a/, a/b/, a/b/x of 10 bytes and a/y of 5, x raises both folders; a/b/ is then popped
      // before y, which raises a/ alone. The totals are 15 for a/ and 10 for a/b/.
      for (DTMap::value_type* folder : enclosing) folder->second.size += entry.size;
    }
  }
  return folders;
}

Choice choose_by_exact_name(const DTMap& table, const std::vector<std::string>& arguments) {
  print_message("31019: case sensitive == search, because of -force switch\n");
  Choice chosen;
  for (const std::string& argument : arguments) {
    const std::string name = add_trailing_slash(argument);
    const auto found = table.find(name);
    // The search runs over the whole table and not over the list of live folders, so a record with
    // date 0 has to be ruled out here.
    if (found != table.end() && found->second.date != 0) {
      chosen.folders.push_back(&*found);
    } else {
      report_unmatched(chosen, name);
    }
  }
  return chosen;
}

// Compares plain endings, not path components: the argument b matches a/b/ and also ab/. One
// argument can choose several folders, and a folder that two arguments match is chosen twice.
Choice choose_by_ending(const Folders& folders, const std::vector<std::string>& arguments) {
  print_message("31038: case iNSeNsITIVE right search, because NO -force switch\n");
  std::vector<std::string> lower_names;
  lower_names.reserve(folders.size());
  for (const auto* folder : folders) lower_names.push_back(lower_copy(folder->first));

  Choice chosen;
  for (const std::string& argument : arguments) {
    const std::string name = add_trailing_slash(argument);
    const std::string ending = lower_copy(name);
    const size_t chosen_before = chosen.folders.size();
    for (size_t i = 0; i < folders.size(); ++i) {
      if (lower_names[i].ends_with(ending)) chosen.folders.push_back(folders[i]);
    }
    if (chosen.folders.size() == chosen_before) report_unmatched(chosen, name);
  }
  return chosen;
}

// The larger comes first.
bool dirsize_entry_less(const DTMap::value_type* a, const DTMap::value_type* b) {
  // The sizes are swapped between the two sides, which sorts them downwards; ties go by fragment
  // list and then by name, both upwards.
  return std::tie(b->second.size, a->second.ptr, a->first) < std::tie(a->second.size, b->second.ptr, b->first);
}

void print_folders(Folders folders) {
  std::ranges::sort(folders, dirsize_entry_less);
  print_message("\n\n");
  for (const auto* folder : folders) {
    print_naming({folder->first}, "%19s [%s] <<%s>>\n", format_thousands(folder->second.size).c_str(),
                 format_date(folder->second.date, g_utc).c_str(), folder->first.c_str());
  }
}

}  // namespace

int Archiver::dirsize() {
  if (archive.empty() || files.empty()) {
    print_message(archive.empty() ? "31002: empty archive name\n" : "30969: at least one folder needed\n");
    return kStatusError;
  }
  const JournalSummary journal = read_archive({.quiet = true});
  print_debug3("\n\n");
  print_debug3("31016: dtsize %s\n\n", format_thousands(std::ssize(index.dt)).c_str());
  // Has to come before either search: the exact one takes its folders from index.dt and relies on
  // the sizes having been raised there.
  const Folders folders = total_folder_sizes(index.dt);
  print_message("\n\n");
  const Choice chosen = g_force ? choose_by_exact_name(index.dt, files) : choose_by_ending(folders, files);
  print_folders(chosen.folders);
  if (chosen.unmatched == 0) return journal.status();
  print_message("31094: folder searched %s != founded %s\n", format_thousands(std::ssize(files)).c_str(),
                format_thousands(std::ssize(files) - chosen.unmatched).c_str());
  // A missing folder raises the result to a warning but never hides a worse status from reading
  // the archive.
  return std::max(kStatusWarning, journal.status());
}
