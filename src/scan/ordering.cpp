/*
 * Builds the text key that records are sorted by and compares two such keys, falling back on the
 * names.
 */
#include "scan/ordering.h"

#include "foundation/dates.h"
#include "foundation/numbers.h"
#include "foundation/paths.h"
#include "foundation/text.h"
#include "options/options.h"

std::string orderby_key(const std::string& name, const DT& record) {
  if (g_orderby.empty()) return "";
  // Each key word is matched with its semicolon, so the last one needs it too.
  std::string key = g_orderby.ends_with(';') ? g_orderby : g_orderby + ';';
  // `value` is a function, called only if the word occurs.
  const auto substitute = [&key](std::string_view word, auto value) {
    if (contains(key, word)) key = replace_all(key, word, value());
  };
  substitute("ext;", [&] { return extract_extension(name); });
  // Padding makes text order agree with numeric order: unpadded, 10 would sort before 9.
  substitute("size;", [&] { return format_uint_padded(record.size, 14); });
  substitute("name;", [&] { return extract_name_noext(name); });
  substitute("full;", [&] { return name; });
  substitute("hash;", [&] { return record.hexhash; });
  substitute("date;", [&] { return format_date(record.date, g_utc); });
  substitute("data;", [&] { return format_hex32(static_cast<uint32_t>(record.data)); });
  substitute("nilsimsa;", [&] { return record.hexhash; });
  return key;
}

bool orderby_compare(const std::string& key_a, const std::string& name_a, const std::string& key_b,
                     const std::string& name_b) {
  const int order = key_a.compare(key_b);
  // Equal keys sort by ascending name even under g_desc.
  if (order == 0) return name_a < name_b;
  return g_desc ? order > 0 : order < 0;
}
