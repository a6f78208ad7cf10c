/*
 * Turns stored names into names that the target can hold: a bare number, a flattened name, or the
 * stored name cleaned, trimmed and kept apart from others by a suffix. make_extract_name chooses
 * the way from the switches, and -paranoid goes before -flat. The counter and the table of used
 * names live as long as the NameRewriter, so a result depends on the names asked for earlier, and
 * the same names come out again only if the entries are passed in the same order.
 */
#include "extract/name_rewriter.h"

#include <algorithm>
#include <utility>

#include "archive/attr_extension.h"
#include "foundation/console.h"
#include "foundation/numbers.h"
#include "foundation/paths.h"
#include "foundation/text.h"
#include "options/options.h"

namespace extract {

namespace {

constexpr int kMaxNameLength = 240;
constexpr int kSuffixRoom = 9;  // for a collision suffix and the dot
// Keeps the limit positive for tiny option values: a filelength of 5 would give 5 - 9 = -4 and is
// raised to 10.
constexpr int kLeastLimit = 10;
// Serves for a warning only; no name is cut to this length.
constexpr size_t kLongestPortableName = 255;

constexpr std::string_view kReservedDeviceNames[] = {"con",  "prn",  "aux",  "nul",  "com1", "com2", "com3", "com4",
                                                     "com5", "com6", "com7", "com8", "com9", "lpt1", "lpt2", "lpt3",
                                                     "lpt4", "lpt5", "lpt6", "lpt7", "lpt8", "lpt9"};

// The order matters, since each pair works on what the earlier ones left. "Fw Fw x" first becomes
// "Fwd Fwd x" by the third pair and then "Fwd x" by the fourth.
constexpr std::pair<std::string_view, std::string_view> kEmlReplacements[] = {{"  ", " "},
                                                                              {"..", "."},
                                                                              {"Fw ", "Fwd "},
                                                                              {"Fwd Fwd ", "Fwd "},
                                                                              {" R ", " Re "},
                                                                              {"R Fwd ", "Re Fwd"},
                                                                              {" RE ", " Re "},
                                                                              {"Re Re ", "Re "},
                                                                              {"Fwd Re Fwd Re ", "Fwd Re "},
                                                                              {"Re Fwd Re Fwd ", "Re Fwd "},
                                                                              {" SV SV ", " SV "},
                                                                              {"Fwd FW ", "Fwd "},
                                                                              {"Fwd I ", "Fwd "},
                                                                              {"I Fwd ", "Fwd "},
                                                                              {"R Re ", "Re "},
                                                                              {"__", "_"},
                                                                              {" _ ", "_"},
                                                                              {"  ", " "}};

// Signed, so that a limit minus a length can fall below zero instead of wrapping round to a huge
// number.
int length_of(std::string_view text) { return static_cast<int>(text.size()); }

std::string dotted(const std::string& extension) { return extension.empty() ? "" : "." + extension; }

std::string ascii_stem(const std::string& stem, const std::string& extension) {
  const std::string plain = sanitize_filename(stem);
  if (g_debug3 && plain != stem) {
    print_separator('-');
    print_message("25410: flagutf pre  %s\n", stem.c_str());
    print_message("25410: utf8toansi   %s\n", plain.c_str());
    print_message("25410: force2ansi   %s\n", plain.c_str());
    print_message("25411: purgeansi    %s\n", plain.c_str());
  }
  // This is the one place where -fixeml takes effect, which is why it does nothing without -utf.
  // The extension has to be exactly "eml".
  if (!g_fixeml || extension != "eml") return plain;
  const std::string shortened = shorten_eml_name(plain);
  if (shortened != plain) {
    print_debug3("18109: eml pre  %s\n", plain.c_str());
    print_debug3("18110: eml post %s\n", shortened.c_str());
  }
  return shortened;
}

std::string ascii_folder(const std::string& folder) {
  const std::string plain = sanitize_pathname(folder);
  if (plain != folder) {
    print_debug3("25452: flagutf pre  perc %s\n", folder.c_str());
    print_debug3("25453: flagutf post perc %s\n", plain.c_str());
  }
  return plain;
}

// Expects a folder that is empty or ends in a slash, since each round takes off one component
// together with its slash. "a/b/" gives "a" and "b"; "/a/" gives an empty component and "a", from
// which shrink_folder can restore the leading slash.
std::vector<std::string> split_folder(std::string rest) {
  std::vector<std::string> components;
  while (!rest.empty()) {
    const size_t slash = rest.find('/');
    print_debug3("18031: temppercorso %s\n", rest.c_str());
    print_debug3("18034: Barra %zu\n", slash);
    print_debug3("18038: Eureka!!\n");
    components.push_back(rest.substr(0, slash));
    rest.erase(0, slash + 1);
  }
  for (size_t i = 0; i < components.size(); ++i) {
    print_debug3("18087: Esploso %zu %03zu %s\n", i, components[i].size(), components[i].c_str());
  }
  return components;
}

}  // namespace

bool flattens_names() { return g_paranoid || g_flat; }

bool rewrites_names() { return flattens_names() || g_utf || g_fix255; }

void warn_name_rewriting() {
  if (!g_flat && !g_utf && !g_fix255 && !g_fixeml) return;
  print_message("\n");
  print_message("49358: ******\n");
  // Under -flat the other switches are not mentioned, because make_extract_name then never reaches
  // the code that obeys them.
  if (g_flat) {
    print_message("49359: ****** WARNING: all files FLATted, without non-latin chars, max %d length\n", kMaxNameLength);
  } else {
    if (g_utf) print_message("49364: ****** -utf    No Non-latin chars\n");
    if (g_fix255) print_message("49365: ****** -fix255 Shrink filenames to %d, case insensitive\n", kMaxNameLength);
    if (g_fixeml) print_message("49366: ****** -fixeml Heuristic compress .eml filenames (Fwd Fwd Fwd=>Fwd etc)\n");
  }
  print_message("49369: ******\n\n");
}

std::string shorten_eml_name(std::string_view name) {
  constexpr int kRounds = 10;
  std::string text = extract_filename(name);
  for (const auto& [long_form, short_form] : kEmlReplacements) {
    // One pass can leave a new match behind: four spaces become two, and the next round makes them
    // one.
    for (int round = 0; round < kRounds; ++round) text = replace_all(text, long_form, short_form);
  }
  while (text.size() > 1 && contains("-. ", take_right(text, 1))) text.pop_back();
  return extract_path(name) + trim_whitespace(text);
}

// A filelength from 1 to 239 replaces the default of 240; other values count as not given. The
// room for a suffix is then taken off, so the default limit is 231 and a filelength of 100 gives
// 91.
NameRewriter::NameRewriter(int32_t filelength)
    : length_limit_(std::max(
          (filelength > 0 && filelength < kMaxNameLength ? filelength : kMaxNameLength) - kSuffixRoom, kLeastLimit)) {}

std::string NameRewriter::make_extract_name(const std::string& stored_name, const DT& entry) {
  // An empty name uses up no number and claims no name.
  if (stored_name.empty()) return "";
  if (g_paranoid) return paranoid_name(stored_name, entry);
  NameParts parts{extract_path(stored_name), extract_filename(stored_name), extract_extension(stored_name)};
  // The file name still carries its extension here, so the extension and its dot are cut off:
  // "photo.jpg" has 9 characters, and taking 4 away leaves "photo". Without an extension nothing
  // is cut.
  parts.stem.resize(parts.stem.size() - dotted(parts.extension).size());
  return g_flat ? flat_name(stored_name, parts) : repaired_name(stored_name, std::move(parts));
}

// The number alone makes the name unique, so used_names_ is not consulted. The first entry gets
// "00000001_", followed by the type and the first ten characters of its hash where both are
// stored.
std::string NameRewriter::paranoid_name(const std::string& stored_name, const DT& entry) {
  constexpr size_t kHashDigits = 10;
  std::string name = format_text("%08d_", ++name_counter_);
  const DecodedExtension stored = decode_attr_extension(entry.extension, is_folder_name(stored_name));
  if (!stored.hashtype.empty() && !stored.hexhash.empty()) {
    // A slash within the stored hash would otherwise split the name into a folder and a file.
    name += "$" + stored.hashtype + "!" + replace_all(take_left(stored.hexhash, kHashDigits), "/", "_") + "%";
  }
  print_debug3("24389: paranoid filename <<%s>>\n", name.c_str());
  return name;
}

// Stem and extension can be cut without a collision check, because the leading number differs for
// each entry. The second number is the length of the whole stored name, folders included:
// "docs/a.txt" as the first entry begins with "00000001_00010_".
std::string NameRewriter::flat_name(const std::string& stored_name, const NameParts& parts) {
  constexpr size_t kStemLength = 20;
  constexpr size_t kExtensionLength = 3;
  std::string extension = sanitize_filename(parts.extension);
  // Device names are replaced wherever they occur in the extension, and before it is cut to three
  // characters, so "con1" ends up as "_1".
  for (const std::string_view device : kReservedDeviceNames) extension = replace_all(extension, device, "_");
  const std::string name = format_text("%08d_%05zu_", ++name_counter_, stored_name.size()) +
                           encode_base64(sanitize_filename(take_left(parts.stem, kStemLength))) +
                           dotted(take_left(extension, kExtensionLength));
  print_debug3("25396: flatted filename <<%s>>\n", name.c_str());
  return name;
}

std::string NameRewriter::repaired_name(const std::string& stored_name, NameParts parts) {
  auto& [folder, stem, extension] = parts;
  const std::string original = folder + stem;
  // Cleaning comes before any measuring, since it can change the lengths that the limits below are
  // compared with.
  if (g_utf) {
    stem = ascii_stem(stem, extension);
    folder = ascii_folder(folder);
  }
  print_debug3("18041: First    %03zu %s\n", stored_name.size(), stored_name.c_str());
  print_debug3("18042: Percorso %03zu %s\n", folder.size(), folder.c_str());
  print_debug3("18043: nome     %03zu %s\n", stem.size(), stem.c_str());
  print_debug3("18044: ext      %03zu %s\n", extension.size(), extension.c_str());
  print_debug3("18045: Senza ex %03zu %s\n", original.size(), original.c_str());
  // Only -fix255 shortens folders, and only when at most 9 characters are left beside them. With
  // the default limit of 231 that begins at a folder of 222 characters.
  if (g_fix255 && length_limit_ - length_of(folder) <= kSuffixRoom) folder = shrink_folder(folder);

  // Measured after the folder may have been shortened, so the stem profits from the space gained.
  const int room = length_limit_ - length_of(folder);
  print_debug2("18098: lunghezze per %03zu nome %03d tot %03d\n", folder.size(), room, length_limit_);
  // Applies without -fix255 too. With a room of 20 a stem of 20 stays whole, while one of 30 is
  // cut to 11, which leaves space for a suffix. With a room below 9 the stem is left as it is.
  if (room >= kSuffixRoom && length_of(stem) > room) {
    // One byte always stays, or the file would be named like its folder.
    stem.resize(static_cast<size_t>(std::max(room - kSuffixRoom, 1)));
    print_debug3("18143: Trimmone newname %zu %s\n", stem.size(), stem.c_str());
  }
  std::string name = folder + stem;
  print_debug2("42617: %d: newname %s\n", 44533, name.c_str());

  // Asked for folders as well, because the call also records the name as used. The extension takes
  // part in the comparison, so "a.txt" and "a.jpg" do not collide, but the suffix is put before
  // it: if the first collision of a run is over "a.txt", the later entry becomes "a_0.txt".
  const std::string suffix = collision_suffix(stored_name, name + dotted(extension));
  // Folders that collide simply merge, as the files in them assume.
  if (!suffix.empty() && !is_folder_name(stored_name)) {
    name += suffix;
    print_debug2("18267: postname   %s\n\n\n\n\n", name.c_str());
  }
  name += dotted(extension);
  print_debug3("18195: Finalized %zu %s\n", name.size(), name.c_str());
  // The limit leaves out the extension, and a long folder may have stayed uncut, so a name can
  // still be too long. It is reported under both names and returned unchanged.
  if (name.size() > kLongestPortableName) {
    print_naming({stored_name}, "18123: WARN pre  %08zu   %s\n", stored_name.size(), stored_name.c_str());
    print_naming({name}, "18124: WARN post %08zu   %s\n\n", name.size(), name.c_str());
  }
  return name;
}

// Cuts the longest component, unless nothing would be left of it.
std::string NameRewriter::shrink_folder(const std::string& folder) const {
  const int room = length_limit_ - length_of(folder);
  print_debug3("\n\n\n");
  print_debug3("18046: Path too long: need shrink %08zu %s\n", folder.size(), folder.c_str());
  print_debug3("42556: lunghezzalibera %d\n", room);
  std::vector<std::string> components = split_folder(folder);
  if (components.empty()) return folder;
  std::string& longest = *std::ranges::max_element(components, {}, length_of);
  // Cuts just enough to leave a room of 10, one more than the threshold in repaired_name. With a
  // limit of 231 and a folder of 230, the room is 1; a longest component of 50 keeps 50 + 1 - 10 =
  // 41, and the folder shrinks to 221.
  const int kept = length_of(longest) + room - (kSuffixRoom + 1);
  if (kept > 0) longest.resize(static_cast<size_t>(kept));
  // A component that the cut reduced to two dots would lead to the folder above instead of naming
  // one.
  if (kept > 0 && longest == "..") longest = "__";

  std::string shrunk;
  for (const std::string& component : components) shrunk += component + "/";
  print_debug3("18114: Imploso           %zu %s\n", shrunk.size(), shrunk.c_str());
  return shrunk;
}

// Empty for the first to ask for a name. Under -fix255 letter case makes no difference.
std::string NameRewriter::collision_suffix(const std::string& stored_name, std::string candidate) {
  // The lower-case form is just the key for the comparison; the name that is returned to the
  // caller keeps its case.
  if (g_fix255) candidate = lower_copy(candidate);
  print_debug2("25570: candidato %s\n", candidate.c_str());
  // For a name already taken, try_emplace leaves the first owner in the table, which the trace
  // below then shows.
  const auto [first_use, is_new] = used_names_.try_emplace(candidate, stored_name);
  if (is_new) return "";
  print_debug2("18255: found  1 %s\n", candidate.c_str());
  print_debug3("25582: Collisione %s\n", first_use->second.c_str());
  print_debug3("25583: newname    %s\n", first_use->second.c_str());
  // The counter runs through all names rather than starting anew for each: if "a.txt" and then
  // "b.txt" come twice, their suffixes are _0 and _1.
  return format_text("_%d", name_counter_++);
}

}  // namespace extract
