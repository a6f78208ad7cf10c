// The stages of Archiver::parse_command_line around the walk over the arguments, which is the Parser's.

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <span>

#include "archive/journal_reader.h"
#include "cli/archiver.h"
#include "cli/help/help.h"
#include "cli/messages.h"
#include "cli/parser.h"
#include "cli/switches.h"
#include "engine/error.h"
#include "foundation/console.h"
#include "foundation/dates.h"
#include "foundation/filesystem.h"
#include "foundation/paths.h"
#include "foundation/system.h"
#include "foundation/terminal.h"
#include "foundation/text.h"
#include "foundation/version.h"
#include "hash/registry.h"

namespace {

using Words = std::vector<std::string>;

constexpr std::string_view kHelpWords[] = {"help", "-h", "h", "?", "-?", "/?", "--help", "-help"};
constexpr std::string_view kExampleWords[] = {"-he", "-helpe", "-example", "-examples"};

// Upper and lower case are equal here, so HELP works like help.
bool is_one_of(std::string_view word, std::span<const std::string_view> choices) {
  return std::ranges::any_of(choices, [word](std::string_view choice) { return equals_nocase(word, choice); });
}

// Runs before the other stages because they already depend on the switches, for instance for debug
// output and color. NO_COLOR counts only when it is set to a non-empty value.
void set_switches(const SwitchRegistry& switches, const Words& words) {
  switches.switch_on(words);
  if (g_debug3) switches.print_all();
  if (const char* no_color = std::getenv("NO_COLOR"); no_color && *no_color) g_nocolor = true;
}

// Follows the link that Linux keeps to the running program. Where that link cannot be read, the
// path is resolved from argv0 instead; the error_code overload keeps the failure from throwing.
std::string locate_executable(const std::string& argv0) {
  print_debug("41575: Pretend to be Linux\n");
  std::error_code error;
  const std::filesystem::path target = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? resolve_realpath(argv0) : target.string();
}

// Started as "dir", the program is that command and knows only the boolean switches.
[[noreturn]] void run_as_dir(Archiver& archiver, const Words& words) {
  archiver.files = Arguments(words).take_operands();
  // This path ends the run before complete_options, which otherwise fills in the thread count.
  archiver.threads = static_cast<uint32_t>(count_cpu_cores());
  stop_with_status(archiver.dir());
}

void introduce_program(const Archiver& archiver, std::string_view first_word) {
  print_debug("43948: This seems a LITTLE ENDIAN CPU (aka:'normal')\n");
  // The output of these two is read by other programs.
  if (equals_nocase(first_word, "last")) g_vesko = true;
  if (equals_nocase(first_word, "fzf")) {
    g_vesko = g_noeta = true;
    g_stdout = false;
  }
  if (!is_output_bare()) {
    set_color_green();
    print_help_line(format_text("kelvarium v%s-JIT-L%s", kProgramVersion, kProgramDate));
    reset_color();
  }
  print_debug("46184: FULL exename <<%s>>\n", archiver.exe_path.c_str());
}

// False, with nothing printed, unless the words ask for help.
bool answer_help_request(const Words& words) {
  // At most a help word and one topic make a help request, so a longer command line goes on to the
  // parser even if it begins with "h".
  if (words.size() > 2) return false;
  if (words.empty()) {
    print_usage();
  } else if (is_one_of(words[0], kExampleWords)) {
    print_examples(words.size() == 1 ? "" : words[1]);
  } else if (!is_one_of(words[0], kHelpWords)) {
    return false;
  } else if (words.size() == 1) {
    print_banner();
  } else {
    print_help(words[1] == "h" ? "" : words[1]);
  }
  return true;
}

[[noreturn]] void refuse_several_hashes(int count) {
  print_message("\n");
  print_message("42418: ABORT: you cannot choose more than ONE hasher, but you picked %d\n", count);
  for (const HashTypeEntry& entry : hash_registry) print_message("%s ", entry.switch_name);
  print_message("\n");
  stop_with_failure();
}

// Looks at every word, wherever it stands, and sets the flag of each hash it names. The last match
// supplies chosen_hash_type and chosen_hash_name; without a match both keep their earlier values.
// A repeated switch counts each time.
void choose_hash(const Words& words) {
  int count = 0;
  for (const std::string& word : words) {
    const HashTypeEntry* entry = find_hash_entry_by_switch(word);
    if (!entry) continue;
    *entry->flag = true;
    chosen_hash_type = entry->number;
    chosen_hash_name = entry->name;
    ++count;
  }
  // The benchmark runs every hash that it is given; any other command uses one.
  if (count > 1 && (words.empty() || words[0] != "b")) refuse_several_hashes(count);
  print_debug("42993: The chosen algo %d %s\n", chosen_hash_type, chosen_hash_name.c_str());
}

// The mark becomes part of the names of ZFS snapshots.
void tidy_snapshot_mark(std::string& snapshot) {
  constexpr size_t kLongestMark = 30;
  std::string mark = snapshot;
  std::erase_if(mark, [](char c) { return !is_letter(c) && !is_digit(c); });
  // Leaves before mark[0] is read, which needs at least one character.
  if (mark.empty()) return;
  // A leading digit is replaced, not prefixed: "2024-daily" loses its hyphen and becomes
  // "a024daily".
  if (is_digit(mark[0])) mark[0] = 'a';
  mark = take_left(mark, kLongestMark);
  if (mark != snapshot) print_notice("46774: The snapshot mark becomes %s, of letters and digits only\n", mark.c_str());
  snapshot = mark;
}

// choose_hash sets the hash flags through hash_registry, so their names are gathered from there,
// ahead of those that the switch registry reports.
void print_active_switches(const SwitchRegistry& switches) {
  std::string names;
  for (const HashTypeEntry& entry : hash_registry) {
    if (*entry.flag) names.append(entry.switch_name).append(" ");
  }
  names += switches.active_names();
  if (!names.empty() && !is_output_bare()) print_message("46776: Switches: %s\n", names.c_str());
}

void check_version_date(int64_t date) {
  // The date is a decimal number of the form YYYYMMDDHHMMSS, so the bounds stand for the years
  // 1900 and 3000. A date outside them throws and does not return a status.
  if (date < 19000000000000 || date > 30000000000000)
    engine::throw_engine_error("date is incorrect, use -until YYYY-MM-DD HH:MM:SS to set");
}

void expand_macros(Archiver& archiver) {
  archiver.archive = expand_date_macros(archiver.archive);
  for (std::string& file : archiver.files) file = expand_date_macros(file);
  archiver.comment = expand_date_macros(archiver.comment);
}

int64_t count_versions(const std::string& archive) {
  JournalQuery query;
  query.skip_names = true;
  query.quiet = true;
  ArchiveIndex index;
  if (read_archive(archive, query, index).missing) stop_with_failure();
  // The first entry of `ver` is not a version, hence the subtraction: 11 entries mean 10 versions.
  // A missing archive has already ended the run above.
  return std::ssize(index.ver) - 1;
}

// Going back past the first version is refused: add would take it as leave to overwrite them all.
void count_back_from_last_version(Archiver& archiver) {
  // A negative `until` counts back from the end: with 10 versions, -1 becomes 9 and -10 becomes 0,
  // while -11 becomes -1 and is refused below.
  archiver.until += count_versions(archiver.archive);
  print_notice("46806: Version %1.0f\n", static_cast<double>(archiver.until));
  if (archiver.until < 0) reject_command_line();
}

// Settles what depends on several options at once, after all words have been parsed. Any result
// other than kStatusOk is meant to end the run.
int complete_options(Archiver& archiver, const SwitchRegistry& switches) {
  if (g_rangefrom > 0) {
    if (!g_until.empty()) {
      print_message("27334: -until incompatible with -range\n");
      return kStatusError;
    }
    // A range may span several versions, so names get a version prefix of width 8; a width of 0
    // would select only the last version.
    archiver.all = 8;
  }
  tidy_snapshot_mark(archiver.snapshot);
  // Must come before open_output_log, or the log could be opened on the archive itself. The macros
  // are expanded here on a copy, since expand_macros runs only further down.
  if (is_same_file(g_output, expand_date_macros(archiver.archive))) {
    print_notice("28343: -output would overwrite the archive %s\n", g_output.c_str());
    return kStatusError;
  }
  open_output_log(g_output);
  std::optional<LogReservation> list_only;  // the copy of `sum -hashdeep` is the list, and must begin with its header
  // The reservation lasts until this function returns, so it also covers the switch list and the
  // version notice printed below.
  if (g_hashdeep && command_letter == '1') list_only.emplace();
  if (g_forcezfs) g_zfs = false;
  print_active_switches(switches);
  if (archiver.threads == 0) archiver.threads = static_cast<uint32_t>(count_cpu_cores());
  check_version_date(archiver.version_date);
  expand_macros(archiver);
  // Needs the expanded archive name, because it opens the archive to count its versions.
  if (archiver.until < 0) count_back_from_last_version(archiver);
  if (g_715) enter_legacy_mode();
  return kStatusOk;
}

}  // namespace

// Runs the stages in order: switches, program name, help, hash choice, parsing, then completion.
// Starting as "dir" or asking for help ends the run here, before anything is parsed.
int Archiver::parse_command_line(int argc, const char* const* argv) {
  // Without argv[0], the range built on the next line would start past its end.
  if (argc < 1) reject_command_line();
  const Words words(argv + 1, argv + argc);
  const SwitchRegistry switches(*this);
  set_switches(switches, words);

  argv0 = argv[0];
  exe_path = locate_executable(argv0);
  const std::string program = extract_filename(argv0);
  if (program == "dir") run_as_dir(*this, words);

  introduce_program(*this, words.empty() ? "" : words[0]);
  if (answer_help_request(words)) exit_program();

  // Stands as the default unless parsing replaces it; complete_options checks whichever value
  // remains.
  version_date = now_decimal_date_utc();
  choose_hash(words);
  Parser parser(*this, switches, words);
  // The name the program was started under selects the grammar, so a link called robocopy takes
  // that command's own syntax.
  if (program == "robocopy") {
    parser.parse_as_robocopy();
  } else {
    parser.parse();
  }
  return complete_options(*this, switches);
}
