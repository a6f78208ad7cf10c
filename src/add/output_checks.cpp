/*
 * Holds the checks that can stop an add because of its output: leftover parts, a first part that
 * appeared, vanished or was swapped, a companion file that would hit the archive, too few part
 * numbers, or a folder that cannot be written. Each check returns quietly when all is well. Those
 * that explain themselves in printed messages throw Stopped afterwards; the others throw an engine
 * error that carries the text. prepare_output_folder also acts, by creating the folder and noting
 * a backup in its pid file.
 */
#include "add/output_checks.h"

#include <fcntl.h>

#include <algorithm>

#include "add/stopped.h"
#include "archive/parts.h"
#include "engine/error.h"
#include "foundation/console.h"
#include "foundation/numbers.h"
#include "foundation/own_files.h"
#include "foundation/paths.h"
#include "foundation/text.h"

namespace add {
namespace {

// The next whole unit above the size: "3GB" for 2.41 GB.
std::string round_size_up(int64_t bytes) {
  const std::string size = format_size(bytes);
  // stoi stops at the decimal point, so "2.41 GB" gives 2 and, with the last two characters as the
  // unit, "3GB". An exact 2.00 GB is raised to 3GB as well.
  const int whole = std::stoi(size);
  const std::string rounded = std::to_string(whole + 1) + take_right(size, 2);
  print_debug3("62938: ssuggested |%s|\n", size.c_str());
  print_debug3("62988: first   |%d|\n", whole);
  print_debug3("62988: ifirst  |%d|\n", whole);
  print_debug3("62988: rounded |%s|\n", rounded.c_str());
  return rounded;
}

void note_in_pid_file(const Destination& destination) {
  const std::string& name = destination.backup->pid_file;
  try {
    File file = open_own_file(name, O_WRONLY | O_APPEND | O_CREAT);
    file.write((destination.resume_at ? "Updating backup " : "Creating backup ") + destination.arcname + "\n");
    file.close();
  } catch (const FileError& error) {
    // A RefusedFile carries a reason of its own, which is printed first. Either way the add stops.
    if (dynamic_cast<const RefusedFile*>(&error) != nullptr) print_message("%s\n", error.what());
    print_message("60908: cannot append on pid %s\n", name.c_str());
    throw Stopped{};
  }
}

}  // namespace

void refuse_leftovers(const std::vector<std::string>& names) {
  print_message("62471: The journal ends before these files, which an add that did not finish has left:\n");
  for (const std::string& name : names) print_message("62472:   <<%s>>\n", name.c_str());
  print_message("62473: Nothing in them is committed to the journal: removing them lets the next add go on\n");
  throw Stopped{};
}

void require_same_archive(const Destination& destination) {
  struct stat status {};
  const bool exists = stat(make_part_name(destination.pattern, 1).c_str(), &status) == 0;
  // The first part must exist now exactly if it did before, and when an archive is being continued
  // it must still be the very file that was locked.
  if (exists != destination.first_part_existed ||
      (destination.resume_at && !is_same_file(status, destination.lock.status())))
    engine::throw_engine_error("archive access is intermittent");
}

void require_separate_companion(const Destination& destination, const std::string& name) {
  // An empty name means that there is no companion to check.
  if (name.empty()) return;
  std::vector<FileEntry> files = find_parts(destination.pattern);
  // The output and the index may not exist yet, so they are added by name to the parts found on
  // disk.
  files.push_back({.name = destination.arcname});
  if (!destination.index_name.empty()) files.push_back({.name = destination.index_name});
  for (const FileEntry& file : files) {
    if (is_same_file(name, file.name) || is_same_or_inside(name, file.name))
      engine::throw_engine_error("a checksum file would overwrite " + file.name);
  }
}

void require_room_for_chunks(const Destination& destination, int64_t bytes) {
  const std::string& pattern = destination.pattern;
  // The number of '?' limits how many parts there can be, which the calculation below depends on.
  if (contains(pattern, "*")) engine::throw_engine_error("-chunk needs a pattern of '?', not '*'");
  const int64_t maxpart = highest_chunk_number(pattern);
  print_debug3("62775: maxpart can be %s\n", format_thousands(maxpart).c_str());
  const int64_t free_parts = maxpart - destination.parts - 1;
  // Computed in floating point, because the product of part count and chunk size could exceed 64
  // bits. With 88 free parts and chunks of 1 GB there is room for 88 GB, so 100 GB would be
  // refused unless -space is given.
  const double room = static_cast<double>(free_parts) * static_cast<double>(g_chunk);
  if (g_space || room >= static_cast<double>(bytes)) return;

  const auto digits = static_cast<int>(std::ranges::count(pattern, '?'));
  print_message("62968: Last used part %s / max %s w/archive pattern %s\n", format_thousands(destination.parts).c_str(),
                format_thousands(maxpart).c_str(), pattern.c_str());
  print_message("62769: Parts [%s-%s] %s * (-chunk) %s = %s < %s (worst-case space needed)\n",
                format_int_min_digits(destination.parts + 1, digits).c_str(),
                format_int_min_digits(maxpart, digits).c_str(), format_thousands(free_parts).c_str(),
                format_size(static_cast<int64_t>(g_chunk)).c_str(), format_size(static_cast<int64_t>(room)).c_str(),
                format_size(bytes).c_str());
  // The needed size is spread over the free parts and rounded up: 100 GB over 88 parts is about
  // 1.14 GB, so 2GB is suggested. The lower bound of 1 avoids dividing by zero when no part is
  // free.
  print_message("62771: Bigger -chunk size needed (at least %s). Use -space to bypass\n",
                round_size_up(bytes / std::max<int64_t>(free_parts, 1)).c_str());
  throw Stopped{};
}

void prepare_output_folder(const Destination& destination) {
  if (destination.resume_at) {
    print_naming({destination.arcname}, "62554: Updating %s from byte %s (of the archive, from byte %s)\n",
                 destination.arcname.c_str(), format_thousands(destination.header_pos()).c_str(),
                 format_thousands(destination.offset).c_str());
  } else {
    print_naming({destination.arcname}, "62259: Creating %s\n", destination.arcname.c_str());
  }
  // A name without a folder leaves nothing to create or test.
  if (const std::string folder = extract_path(destination.arcname); !folder.empty()) {
    if (!direxists(folder)) make_private_dirs(folder);
    // The write test needs the folder to exist, so it follows its creation. -space skips the test
    // but not the creation.
    if (!g_space && !saggiascrivibilitacartella(folder)) {
      print_message("60251: Cannot write, use -space to bypass, on <<%s>>\n", folder.c_str());
      throw Stopped{};
    }
  }
  // Noted last, so that the pid file does not mention a backup whose folder was refused.
  if (destination.backup) note_in_pid_file(destination);
}

}  // namespace add
