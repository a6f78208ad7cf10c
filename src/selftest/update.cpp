// update: tells whether a newer version exists. It fetches one small text, and installs nothing.
// The last line of that text reads: 64 hex digits, " *", the version, a blank and the date.

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <random>
#include <tuple>

#include "cli/archiver.h"
#include "foundation/console.h"
#include "foundation/filesystem.h"
#include "foundation/numbers.h"
#include "foundation/text.h"
#include "foundation/version.h"
#include "foundation/work_file.h"
#include "selftest/http.h"

namespace {

// Serves as the limit of the download and as the largest size accepted afterwards. The download
// may run past it, which is how a longer response is noticed.
constexpr int64_t kLargestResponse = 600;
constexpr size_t kHashDigits = 64;
// The digits fill positions 0 to 63, the blank is at 64 and the asterisk at 65, so the version
// starts at 66.
constexpr size_t kVersionStart = kHashDigits + 2;

// Removes the leading characters that pass the test, and returns them.
std::string take_while(std::string_view& text, auto passes) {
  // The characters are copied before the view is shortened, as the count to remove comes from the
  // copy.
  const std::string taken(text.begin(), std::ranges::find_if_not(text, passes));
  text.remove_prefix(taken.size());
  return taken;
}

// Drops one character, whichever it is. The test for an empty text is needed because
// remove_prefix() must not go beyond the end.
void skip_separator(std::string_view& text) { text.remove_prefix(text.empty() ? 0 : 1); }

// Such as "60.1h".
struct VersionNumber {
  // The parts stay text so that one that is absent can be told from a zero; rank() counts an
  // absent number as 0.
  std::string major;
  std::string minor;
  std::string letter;

  bool empty() const { return major.empty() && minor.empty() && letter.empty(); }
  // Makes the order numeric where it has to be: 60.10 ranks above 60.9, though as text it would
  // come first. The letter decides last, and no letter ranks below any letter, so 60.1 < 60.1a <
  // 60.1h.
  auto rank() const {
    return std::tuple(std::strtoull(major.c_str(), nullptr, 10), std::strtoull(minor.c_str(), nullptr, 10), letter);
  }
};

// Splits "60.1h" into 60, 1 and h. Whatever follows the letters is ignored, and a text that starts
// with none of the parts can come out empty, which print_verdict() checks.
VersionNumber decode_version_string(std::string_view text) {
  print_debug2("94292: decoding version %s\n", std::string(text).c_str());
  VersionNumber version;
  version.major = take_while(text, is_digit);
  skip_separator(text);
  version.minor = take_while(text, is_digit);
  version.letter = take_while(text, is_letter);
  print_debug2("94322: maj |%s|\n", version.major.c_str());
  print_debug2("94323: min |%s|\n", version.minor.c_str());
  print_debug2("94324: let |%s|\n", version.letter.c_str());
  return version;
}

// Needs to differ from run to run and nothing more: the text only makes the address unique.
std::string make_random_alnum(size_t length) {
  constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device random;
  std::string text(length, ' ');
  std::ranges::generate(text, [&] { return kAlphabet[random() % kAlphabet.size()]; });
  return text;
}

// Covers the version line and also line ends, colons and slashes, because the downloaded file
// begins with the HTTP headers and is checked as a whole.
bool check_name_char(char c) {
  return is_digit(c) || is_letter(c) || contains("_ \r\n()*,-./:", std::string_view(&c, 1));
}

// The next three stop the run on a fault.

void check_characters(std::string_view text, size_t start = 0) {
  for (size_t i = start; i < text.size(); ++i) {
    if (check_name_char(text[i])) continue;
    // The cast shows a byte from 0x80 up as 128 to 255, not as a negative number.
    print_message("96080: GURU unallowed char founded at %zu value %d\n", i, static_cast<uint8_t>(text[i]));
    stop_with_failure();
  }
}

void check_downloaded_file(File& file) {
  if (file.size() > kLargestResponse) {
    print_message("96140: GURU file too big %s\n", format_thousands(file.size()).c_str());
    stop_with_failure();
  }
  // The download has left the position at the end of the file.
  file.seek(0);
  check_characters(file.read_to_end());
}

void check_hash_line(const std::string& line) {
  constexpr size_t kShortest = 84, kLongest = 87;
  // Counts the hex digits at the start. More than 64 of them also end in a message: the character
  // at position 64 is then a digit and not the blank.
  const size_t digits = std::ranges::find_if_not(line, is_hex_digit) - line.begin();
  // The size is tested first, so that positions 64 and 65 exist when the later branches read them.
  // Behind the 66 characters of the prefix it leaves 18 to 21 for version, blank and date.
  if (line.size() < kShortest || line.size() > kLongest) {
    print_message("96014: GURU file size must be [83..87] (founded %s)\n", format_thousands(std::ssize(line)).c_str());
  } else if (digits < kHashDigits) {
    print_message("96048: GURU not HEX char at %zu\n", digits);
  } else if (line[kHashDigits] != ' ') {
    print_message("96055: GURU not space after hash!\n");
  } else if (line[kHashDigits + 1] != '*') {
    print_message("96061: GURU not asterisk after space!\n");
  } else {
    // The sound line leaves here; every other branch falls through to the stop below.
    return check_characters(line, kVersionStart);
  }
  stop_with_failure();
}

// The address of the version file; that of the executable is only checked for its form.
std::optional<std::string> choose_url(const std::vector<std::string>& arguments) {
  const std::string stem = format_text("http://%s/kelvarium/win64/kelvarium", kUpdateHost);
  // Exactly two arguments replace the built-in addresses; with any other number they are ignored.
  const bool is_given = arguments.size() == 2;
  const std::string version_url = is_given ? arguments[0] : stem + ".sha256";
  const std::string program_url = is_given ? arguments[1] : stem + ".exe";
  if (is_given) {
    print_message("94587: Command-selected URL\n");
    print_message("94588: new http_url |%s|\n", version_url.c_str());
    print_message("94588: new http_exe |%s|\n", program_url.c_str());
  }
  // An https address passes this test, but the download then refuses it with a message of its own.
  if (!selftest::check_http_url(version_url)) {
    print_message("94642: http_url is not a url |%s|\n", version_url.c_str());
  } else if (!selftest::check_http_url(program_url)) {
    print_message("94647: http_exe is not a url |%s|\n", program_url.c_str());
  } else {
    return version_url;
  }
  return std::nullopt;
}

TemporaryFile make_download_file() try { return TemporaryFile(); } catch (const FileError& error) {
  print_message("94535: cannot open file to write %s\n", error.what());
  stop_with_failure();
}

std::optional<std::string> fetch_last_line(const std::string& url) {
  // A first, coarse limit. A line below it gives a plain error status, while a line that
  // check_hash_line() rejects stops the run.
  constexpr size_t kShortestLine = 70;
  TemporaryFile download = make_download_file();
  if (!selftest::download_url_to_file(url, download.file(), kLargestResponse)) return std::nullopt;
  print_message("\n");
  // Comes before the lines are split, so only text of a known size and character set is taken
  // apart and printed.
  check_downloaded_file(download.file());

  print_message("94300: Testing internet version...\n");
  const auto lines = readfiletoarray(download.path());
  if (!lines || lines->empty()) {
    print_message("94592: version file with 0 lines\n");
    return std::nullopt;
  }
  // The lines before it include the headers of the response.
  const std::string& line = lines->back();
  print_debug3("94613: the last line |%s|\n", line.c_str());
  if (line.size() >= kShortestLine) return line;
  print_message("94315: Line size should be >=70 %8s\n", std::to_string(line.size()).c_str());
  return std::nullopt;
}

int print_verdict(std::string_view announcement) {
  // The text starts at the version: "60.1h 2024-01-02" gives the version 60.1h, and after the
  // blank the rest is the date.
  const std::string version = take_while(announcement, [](char c) { return is_letter(c) || is_digit(c) || c == '.'; });
  skip_separator(announcement);
  const std::string date(announcement);
  print_verbose("94390: Version to be decoded |%s| date |%s|\n", version.c_str(), date.c_str());

  const VersionNumber theirs = decode_version_string(version);
  if (theirs.empty()) {
    print_message("94390: decode version failed!\n");
    return kStatusError;
  }
  const VersionNumber ours = decode_version_string(kProgramVersion);
  print_verbose("94408: Current major  %4s =>  %4s\n", ours.major.c_str(), theirs.major.c_str());
  print_verbose("94408: Current minor  %4s =>  %4s\n", ours.minor.c_str(), theirs.minor.c_str());
  print_verbose("94408: Current letter %4s =>  %4s\n", ours.letter.c_str(), theirs.letter.c_str());

  // Compares major, then minor, then letter. An equal version, or an older one on the server,
  // means there is nothing to do.
  const bool is_newer = theirs.rank() > ours.rank();
  is_newer ? set_color_red() : set_color_green();
  print_message("95205: %s: your %s %s is %s of %s %s\n", is_newer ? "PLEASE UPDATE" : "NOTHING TO DO", kProgramVersion,
                kProgramDate, is_newer ? "OLDER" : "not older", version.c_str(), date.c_str());
  reset_color();
  // An available update is not an error, so both verdicts return the same status.
  return kStatusOk;
}

}  // namespace

int Archiver::update() {
  print_message("94276: Checking internet update (-verbose for details)\n");
  const std::string query = "?" + make_random_alnum(10);  // gets past every cache on the way
  print_debug("94380: randnocache %s\n", query.c_str());

  const std::optional<std::string> url = choose_url(files);
  const std::optional<std::string> line = url ? fetch_last_line(*url + query) : std::nullopt;
  if (!line) return kStatusError;
  // Either returns with the line in order or stops the run; print_verdict() relies on the layout
  // checked here.
  check_hash_line(*line);
  return print_verdict(std::string_view(*line).substr(kVersionStart));
}
