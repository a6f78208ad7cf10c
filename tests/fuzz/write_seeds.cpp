// Writes the fuzzers' first inputs into the folders journal/ and config/ of the current folder.

#include <fstream>

#include "archive/journal_format.h"
#include "engine/model_config.h"
#include "fuzz/journal_script.h"
#include "hash/hasher.h"
#include "hash/registry.h"
#include "options/options.h"
#include "support/journal_builder.h"

namespace {

// The count runs on across both fuzzers, so no two seeds share a number. The folder has to exist
// already, since an ofstream creates none.
void write_seed(const std::string& fuzzer, const std::string& content) {
  static int count = 0;
  std::ofstream(fuzzer + "/seed-" + std::to_string(++count), std::ios::binary) << content;
}

std::string step(char kind, std::string_view bytes = {}) { return std::string(kStepMark) + kind + std::string(bytes); }

// Makes a script in which the first version adds a folder and a file of two fragments, and the
// second deletes the file again. The fragment "two" has no end step, so its block is still open
// when the version is appended. The global hash type stays set after the call.
std::string two_versions(int hash_type) {
  g_tamlootype = hash_type;
  const FileChecks checks{EntryHasher(hash_type).finish().hash, 1, 1};
  engine::StringBuffer first, second;
  write_file_record(first, "d/", JournalBuilder::kFileDate, JournalBuilder::kFolderAttr, {}, &checks);
  write_file_record(first, "d/f", JournalBuilder::kFileDate, JournalBuilder::kFileAttr, std::vector{1u, 2u}, &checks);
  write_deletion_record(second, "d/f");
  write_deletion_record(second, "VCOMMENT 00000002 text:$DATA");
  return step('f', "one") + step('e') + step('f', "two") + step('r', first.view()) + step('v') +
         step('r', second.view()) + step('v');
}

void write_journal_seeds() {
  using namespace std::string_literals;
  for (const HashTypeEntry& hash : hash_registry) {
    // The fuzzer reads the first byte as its switches. Added as a char, a zero is kept, where a
    // string literal would end at it.
    if (hash.iszpaq) write_seed("journal", '\0' + two_versions(hash.number));
  }
  // A finished archive is a script as well. The switch 1 makes the query ask for all versions, and
  // the hash type is the one now set globally.
  write_seed("journal", '\1' + build_archive(two_versions(g_tamlootype)));
  write_seed("journal", '\4' + step('s', "name\0one"s) + step('s', "\0two"s));

  engine::StringBuffer table;
  write_fragment_table(table, 100, std::vector<HT>(2));
  // The s suffix keeps the zeros inside the literals. The h block lists two fragments, but no d
  // block comes with it.
  write_seed("journal", '\0' + step('c', "\1\0\0\0\0\0\0\0\0"s) + step('h', "\3" + std::string(table.view())));
}

void write_config_seeds() {
  for (const char* method :
       {"x0,0", "x0,1,4,0,3,20", "x0,6,4,0,3,20c0,0,511", "x0,3ci1", "x0,4c0,1010,255w2i1,2a", "x0,0c256c0,7mst"}) {
    // The config fuzzer compiles configuration text, so each method is first expanded into one.
    write_seed("config", engine::make_config(engine::parse_method(method)));
  }
  write_seed("config",
             "comp 2 $3+1 0 0 3 0 const 160 1 cm 4 $4 2 avg 0 1 128 hcomp (a (nested) comment)\n"
             "ifl do a++ a== 3 until elsel ifnotl lj 0 endif endif ifnot jmp -2 else error endif halt post 0 end");
}

}  // namespace

int main() {
  write_journal_seeds();
  write_config_seeds();
}
