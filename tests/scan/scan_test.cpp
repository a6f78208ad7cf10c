#include <sys/fsuid.h>

#include "foundation/scoped_override.h"
#include "options/options.h"
#include "scan/folder_scanner.h"
#include "scan/ordering.h"
#include "scan/parallel_scan.h"
#include "support/sandbox.h"

namespace {

using testing::ElementsAre;

std::vector<std::string> names_of(const std::vector<ScannedEntry>& table) {
  std::vector<std::string> names;
  for (const ScannedEntry& entry : table) names.push_back(entry.name);
  return names;
}

class Scan : public Sandbox {
 protected:
  static ScannedFolder scan(const std::string& path, const FileSelection& selection = {}) {
    DTMap table;
    FolderScanner scanner(selection, table);
    scanner.scan_folder(path);
    ScannedFolder result{.failures = scanner.failures()};
    for (const auto& [name, record] : table) result.table.push_back({name});
    return result;
  }
  // What each of the two scanners makes of the path.
  static std::vector<ScannedFolder> scan_both_ways(const std::string& path) {
    return {scan(path), scan_folders({path}, {}).folders[0]};
  }

  const ScopedOverride<bool> silent_{g_silent, true};
};

TEST_F(Scan, FindsExactlyTheRegularFilesAndFolders) {
  shell(R"(mkdir -p t/a; cd t; touch a.txt 'a\b' $'\xff' 100%s a/f; mkfifo pipe; ln -s nowhere dangling; ln -s .. up)");
  const ScopedOverride threaded(g_ssd, true);
  auto results = scan_folders({"t", "t//"}, {}).folders;
  results.push_back(scan("t/"));
  for (const ScannedFolder& result : results) {
    EXPECT_THAT(names_of(result.table), ElementsAre("t/", "t/100%s", "t/a.txt", "t/a/", "t/a/f", "t/a\\b", "t/\xff"));
    EXPECT_FALSE(result.failures.any());
  }
}

TEST_F(Scan, WhatCannotBeSeenIsNotTakenForAbsent) {
  shell(
      "mkdir -p t/{closed,closed2,listed,.zfs}; touch t/{closed,listed}/f; ln -s t link; chmod 0 t/closed; chmod 444 "
      "t/listed");
  const int user = setfsuid(65534);  // takes root's override of the permissions away
  const auto results = scan_both_ways("t");
  setfsuid(user);
  for (const ScannedFolder& result : results) {
    EXPECT_THAT(result.failures.failed_paths(), ElementsAre("t/closed", "t/listed/f"));
    EXPECT_TRUE(result.failures.covers("t/closed/deep/f"));
    EXPECT_FALSE(result.failures.covers("t/closed2/f"));
    EXPECT_EQ(result.failures.status(), 1);
  }
  for (const ScannedFolder& result : scan_both_ways("link/")) EXPECT_TRUE(result.failures.covers("link/closed/f"));
  EXPECT_TRUE(scan_folders({"t/.zfs"}, {}).folders[0].failures.covers("t/.zfs/"));

  const ScanFailures missing = scan("gone").failures;
  EXPECT_FALSE(missing.covers("gone/f"));
  EXPECT_EQ(missing.status(), 1);
}

TEST_F(Scan, SelectionFiltersUnlessEverythingIsAskedFor) {
  shell(
      "mkdir -p t/{skip,'$RECYCLE.BIN'}; for f in t/{a.c,b.h,skip/c.c,'$RECYCLE.BIN'/d.c}; do echo 1 >$f; done; seq 99 "
      ">t/big.c");
  const ScopedOverride bound(g_maxsize, 10);
  for (const char* argument : {"t", "t/", "t//"}) {
    EXPECT_THAT(names_of(scan(argument, FileSelection({argument}, {"*.c"}, {"t/skip"})).table), ElementsAre("t/a.c"))
        << argument;
  }
  const ScopedOverride window(g_dateto, 19800101000000);
  EXPECT_THAT(scan("t").table, testing::IsEmpty());
  EXPECT_EQ(getfoldersize(FileSelection::everything(), "t").files, 5);
}

TEST(Ordering, DescendingKeysKeepNamesAscending) {
  const DTMap table{{"a.x", {.size = 10}}, {"b.x", {.size = 9}}, {"c.y", {.size = 1}}, {"d.x", {.size = 9}}};
  std::vector<DTMap::const_iterator> positions;
  for (auto position = table.begin(); position != table.end(); ++position) positions.push_back(position);
  const ScopedOverride keys(g_orderby, "ext;size");
  const ScopedOverride descending(g_desc, true);
  sort_by_orderby(positions);
  std::string order;
  for (const auto& position : positions) order += position->first[0];
  EXPECT_EQ(order, "cabd");
}

}  // namespace
