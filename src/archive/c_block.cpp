/*
 * Builds a version's c block, whose whole content is one number, and hands it to the journal
 * writer.
 */
#include "archive/c_block.h"

#include "archive/journal_format.h"
#include "foundation/console.h"
#include "foundation/numbers.h"

void writejovakheader(engine::Writer& out, int64_t date, int64_t csize, uint32_t first_fragment) {
  print_debug3("47502: start writejovakheader date %s  cdata %s  htsize %s\n", format_thousands(date).c_str(),
               format_thousands(csize).c_str(), format_thousands(first_fragment).c_str());
  engine::StringBuffer content;
  // The cast turns kUncommittedSize into 64 one bits.
  write_little_endian(content, static_cast<uint64_t>(csize));
  write_journal_block(out, {date, 'c', first_fragment}, content, "0");
  print_debug3("47552: ended writejovakheader\n");
}
