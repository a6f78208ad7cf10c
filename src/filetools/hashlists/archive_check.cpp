/*
 * Checks a list of digests against those stored in a .zpaq archive, without hashing any file
 * again. The archive's journal is read into an index, and each row of the list is looked up there
 * by its mapped name. A row ends up missing, untested, mismatched or equal; the first three are
 * recorded in Findings, and Untestable keeps the reasons for the second. Mismatches are printed as
 * they are found, the reasons as totals after the last row.
 */
#include "filetools/hashlists/archive_check.h"

#include "archive/attr_extension.h"
#include "archive/journal_reader.h"
#include "foundation/console.h"
#include "foundation/filesystem.h"
#include "foundation/numbers.h"
#include "foundation/paths.h"
#include "foundation/text.h"

namespace hashlists {
namespace {

// The rows for which the archive holds no digest to compare with.
class Untestable {
 public:
  // Counts the row when it is one of them.
  bool counts(const std::string& name, const DecodedExtension& stored, const ListedFile& row) {
    // The algorithms are compared last, when both a type and a digest are known to be there, so
    // each row is counted under one reason and the total is a plain sum.
    if (stored.hashtype.empty()) {
      print_verbose("60432: empty hashtype %s\n", name.c_str());
      ++without_type_;
    } else if (stored.hexhash.empty()) {
      print_verbose("60430: empty hash %s\n", name.c_str());
      ++without_hash_;
    } else if (!equals_nocase(stored.algorithm(), row.algorithm)) {
      print_verbose("60427: mismatch algo zpaq %s txt %s\n", stored.hashtype.c_str(), row.algorithm.c_str());
      ++other_algorithm_;
    } else {
      return false;
    }
    return true;
  }

  void print_report() const {
    print_count("88446: Empty hash type", without_type_);
    print_count("88448: Empty hash     ", without_hash_);
    print_count("88450: Algo mismatch  ", other_algorithm_);
    print_count("88452: Cannot test    ", without_type_ + without_hash_ + other_algorithm_);
  }

 private:
  static void print_count(const char* heading, int64_t count) {
    if (count > 0) print_message("%s %9s\n", heading, format_thousands(count).c_str());
  }

  int64_t without_type_ = 0;
  int64_t without_hash_ = 0;
  int64_t other_algorithm_ = 0;
};

// A backslash is a letter of the name or, in a list made on Windows, a separator.
std::string stored_name_of(const ListedFile& row, const DTMap& table, const NameMapping& mapping) {
  // The name is tried as written first. A row a\b.txt that the table does not hold that way is
  // looked up as a/b.txt; this second form is returned untested, and the caller finds out whether
  // it exists.
  std::string name = searchreplace_name(mapping, row.name);
  return table.contains(name) ? name : searchreplace_name(mapping, to_forward_slashes(row.name));
}

Findings compare_with_table(const DTMap& table, const NameMapping& mapping, const std::vector<ListedFile>& rows) {
  Findings findings;
  Untestable untestable;
  for (const ListedFile& row : rows) {
    const std::string name = stored_name_of(row, table, mapping);
    const auto found = table.find(name);
    // An entry with date 0 is treated like one that is not there.
    if (found == table.end() || found->second.date == 0) {
      findings.missing.push_back(name);
      continue;
    }
    const DecodedExtension stored = decode_attr_extension(found->second.extension, is_folder_name(name));
    // An untested row adds neither to bytes nor to mismatches.
    if (untestable.counts(name, stored, row)) {
      ++findings.untested;
      continue;
    }
    findings.bytes += found->second.size;
    if (equals_nocase(stored.hexhash, row.digest)) continue;
    print_message("60413: ERROR %s |zpaq=%s|txt=%s| %s\n", stored.hashtype.c_str(), to_upper(stored.hexhash).c_str(),
                  to_upper(row.digest).c_str(), name.c_str());
    ++findings.mismatches;
  }
  untestable.print_report();
  return findings;
}

}  // namespace

std::optional<Findings> check_hash_list_against_archive(const Archiver& archiver, const std::vector<ListedFile>& rows) {
  // front needs a -to list that is not empty, which the caller has to ensure.
  const std::string& archive = archiver.to_list.front();
  if (extract_extension(archive) != "zpaq") {
    print_message("60342: -to must be a .zpaq archive %s\n", archive.c_str());
    return std::nullopt;
  }
  if (!fileexists(archive)) {
    print_message("60341: archive does not exists %s\n", archive.c_str());
    return std::nullopt;
  }
  JournalQuery query = archiver.journal_query();
  query.selection = FileSelection::everything();  // the file arguments name the lists
  ArchiveIndex index;
  const JournalSummary journal = read_archive(archive, query, index);
  print_message("\n");
  print_message("86880: Total files/fonder in zpaq %s, files in txt %s\n",
                format_thousands(std::ssize(index.dt)).c_str(), format_thousands(std::ssize(rows)).c_str());
  Findings findings = compare_with_table(index.dt, archiver.name_mapping(), rows);
  // Set last, because compare_with_table starts from fresh Findings and knows nothing of how well
  // the archive was read.
  findings.least_status = journal.status();
  return findings;
}

}  // namespace hashlists
