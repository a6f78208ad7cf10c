#include "archive/source_guard.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "archive/backup_files.h"
#include "archive/index.h"
#include "archive/journal_reader.h"
#include "archive/parts.h"
#include "foundation/console.h"
#include "foundation/file.h"
#include "foundation/filesystem.h"
#include "foundation/paths.h"
#include "foundation/text.h"
#include "options/options.h"

namespace {

bool is_named_like_a_part(const std::string& output, const std::string& pattern) {
  return is_part_name(extract_filename(pattern), extract_filename(output)) &&
         is_same_file(containing_folder(output), containing_folder(pattern));
}

// At most `size` bytes from the start of a regular file; nothing for any other kind of file.
std::optional<std::string> read_head(const std::string& name, size_t size) {
  struct stat status;
  if (stat(name.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
    return std::nullopt;  // opening a device may move it
  const File file = File::open(name, O_RDONLY | O_NONBLOCK);
  if (!file || !S_ISREG(file.status().st_mode)) return std::nullopt;
  std::string head(size, '\0');
  head.resize(file.read_at(head.data(), size, 0));
  return head;
}

// Without the password only a plain file can be read without asking for one.
bool is_readable_journal(const std::string& name) {
  const std::optional<std::string> first = read_head(name, 4);
  if (!first || g_key) return first.has_value();
  return *first == "7kSt" || (first->starts_with("zPQ") && static_cast<signed char>((*first)[3]) > 0);
}

// A backup's hash list ends its first line with the pattern of the backup's parts, or, made by a consolidation, with
// the name of its first part.
bool is_hash_list_of(const std::string& output, const std::string& backup) {
  constexpr size_t kLongestHeader = 4096;
  const std::optional<std::string> head = read_head(output, kLongestHeader);
  if (!head || !head->starts_with(kBackupListSignature)) return false;
  const std::string header = trim_whitespace(head->substr(0, head->find('\n')));
  const std::string named = header.substr(header.rfind('|') + 1);
  const std::string pattern = backup_of_part(named);
  return extract_filename(pattern.empty() ? named : pattern) == extract_filename(backup);
}

std::vector<int64_t> version_dates(const std::string& archive, ArchiveIndex& index) {
  JournalQuery query;
  query.skip_names = true;
  query.quiet = true;
  query.may_be_missing = true;
  (void)read_archive(archive, query, index);
  std::vector<int64_t> dates;
  for (size_t number = 1; number < index.ver.size(); ++number) dates.push_back(index.ver[number].date);
  return dates;
}

// An index file holds no data, and the archive's versions from the first on.
bool holds_journal_of(const std::string& output, const std::string& pattern) try {
  if (!is_readable_journal(output)) return false;
  ArchiveIndex output_index, source_index;
  const std::vector<int64_t> output_dates = version_dates(output, output_index);
  if (output_dates.empty() || !output_index.lacks_data()) return false;
  const std::vector<int64_t> source_dates = version_dates(pattern, source_index);
  return output_dates.size() <= source_dates.size() && !source_index.lacks_data() &&
         std::equal(output_dates.begin(), output_dates.end(), source_dates.begin());
} catch (const std::exception&) {
  return false;
}

// The companion that `output` is, under any name; empty when it is none.
std::string find_companion(const std::string& output, const std::string& pattern,
                           std::span<const std::string> companions, bool knows_index_by_content) {
  std::vector<std::string> names(companions.begin(), companions.end());
  // A single part counts as the backup that it belongs to.
  const std::string backup = backup_of_part(make_part_name(pattern, 1));
  if (!backup.empty()) {
    const BackupCompanions beside = backup_companions(backup, std::nullopt);
    names.insert(names.end(), {beside.hash_list, beside.index});
  }
  const auto same = std::ranges::find_if(names, [&](const std::string& name) { return is_same_file(name, output); });
  if (same != names.end()) return *same;
  if (!knows_index_by_content) return "";
  return holds_journal_of(output, pattern) || (!backup.empty() && is_hash_list_of(output, backup)) ? output : "";
}

bool report_harm(const std::string& output, const std::string& pattern, std::span<const std::string> companions,
                 bool knows_index_by_content) {
  const std::vector<FileEntry> parts = find_parts(pattern);
  const auto same = std::ranges::find_if(parts, [&](const FileEntry& part) { return is_same_file(part.name, output); });
  if (same != parts.end()) {
    print_message("29550: The output <<%s>> is the source <<%s>>, abort\n", output.c_str(), same->name.c_str());
    return true;
  }
  if (const std::string companion = find_companion(output, pattern, companions, knows_index_by_content);
      !companion.empty()) {
    print_message("29550: The output <<%s>> is the source's companion <<%s>>, abort\n", output.c_str(),
                  companion.c_str());
    return true;
  }
  if (!is_named_like_a_part(output, pattern)) return false;
  print_message("29551: The output <<%s>> would become a part of <<%s>>, abort\n", output.c_str(), pattern.c_str());
  return true;
}

}  // namespace

bool report_harm_to_source(const std::string& output, const std::string& pattern) {
  return report_harm(output, pattern, {}, true);
}

bool report_harm_to_backup(const std::string& output, const std::string& pattern,
                           std::span<const std::string> companions) {
  return report_harm(output, pattern, companions, false);
}
