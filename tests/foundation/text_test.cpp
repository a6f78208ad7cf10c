/*
 * Pins down the helpers for numbers, text, wildcard patterns and dates, mostly with tables of
 * inputs and expected results. The date tests also walk through long spans of time and compare
 * each step with what gmtime_r and strftime make of it. No test leaves state behind for another,
 * so they can run in any order.
 */
#include "foundation/text.h"

#include <gmock/gmock.h>

#include <ctime>

#include "foundation/attributes.h"
#include "foundation/dates.h"
#include "foundation/numbers.h"
#include "foundation/paths.h"
#include "foundation/progress.h"
#include "foundation/run_end.h"
#include "foundation/selection.h"

namespace {

using testing::ElementsAre;

TEST(Numbers, AreFormatted) {
  // A size moves to the next unit only above 1024, so 1024 stays in bytes and 1048575 rounds up to
  // 1024.00 KB instead of becoming 1.00 MB. Hours are not folded into days: 360000 seconds are 100
  // hours. A padded number gets fewer digits than the 25 asked for. In the last row the low byte
  // tells the kind of attributes and 0x21 above it holds the bits for R and A.
  const std::pair<std::string, const char*> cases[] = {{format_size(1024), "1024.00  B"},
                                                       {format_size(1025), "1.00 KB"},
                                                       {format_size(1048575), "1024.00 KB"},
                                                       {format_size(1572864), "1.50 MB"},
                                                       {format_size(INT64_MAX), "8192.00 PB"},
                                                       {format_thousands(999), "999"},
                                                       {format_thousands(123456789), "123.456.789"},
                                                       {format_thousands(-1), "negative"},
                                                       {format_int_min_digits(0, 0), ""},
                                                       {format_uint_padded(42, 25), "0000000000000000042"},
                                                       {format_hex32(0xABC), "00000ABC"},
                                                       {format_hex128(1, 0xF2), "000000000000000100000000000000F2"},
                                                       {format_hms(360000), "100:00:00"},
                                                       {format_attributes(attribute_word(040755)), "d0755"},
                                                       {format_attributes('w' | 0x21 << 8), "RA   "}};
  for (const auto& [actual, expected] : cases) EXPECT_EQ(actual, expected);
}

TEST(Numbers, AreParsed) {
  // A bare K, M or G counts in thousands, while KB and KiB count in 1024s: 10k is 10000, but 2 kb
  // is 2048. Points and commas can group thousands, as in 3.000.000, yet 0.500MB is half a
  // megabyte. Fractions of a byte are rounded: 3.2KB is 3276.8 and gives 3277.
  const std::pair<const char*, int64_t> sizes[] = {{"10k", 10000},
                                                   {"2 kb", 2048},
                                                   {"3TB", 3LL << 40},
                                                   {"3.000.000", 3000000},
                                                   {"3,000", 3000},
                                                   {"1.5G", 1'500'000'000},
                                                   {"5MiB", 5LL << 20},
                                                   {"3.2KB", 3277},
                                                   {"0.5MB", 1LL << 19},
                                                   {"1.5GB", 3LL << 29},
                                                   {"0.500MB", 1LL << 19},
                                                   {"7", 7},
                                                   {"7B", 7},
                                                   {"1KB", 1024},
                                                   {"1KiB", 1024},
                                                   {"2.25", 2},
                                                   {"0.0000001KB", 0},
                                                   {"1.0000005K", 1000}};
  for (const auto& [text, value] : sizes) EXPECT_EQ(parse_size(text), value) << text;
  // Refused are values beyond int64_t, also when only the unit takes them there (99999999T is
  // about 10^20), separators that fit neither a fraction nor groups of three, and unknown units.
  for (const char* text :
       {"12345678901234567890", "9999999999999999999", "99999999T", "3.2.1", "1.50.000", "5XB", "3 apples"}) {
    EXPECT_THROW(parse_size(text), RunStopped) << text;
  }

  uint8_t bytes[2];
  // The last pair of digits lands in the first byte, so the text reads as a number and the array
  // holds it in little-endian order.
  parse_hex_bytes("01fE", bytes);
  EXPECT_THAT(bytes, ElementsAre(0xFE, 0x01));
  // Three bytes do not fit the array of two, which is an error and not a cut.
  EXPECT_THROW(parse_hex_bytes("010203", bytes), RunStopped);
  // Eight digits are read, and what follows them is ignored.
  EXPECT_EQ(parse_hex32("00ab12CDxx"), 0x00AB12CDu);
  EXPECT_EQ(encode_base64("abcd"), "YWJjZA==");
}

TEST(Text, IsCutAndJoined) {
  // The replacement contains the pattern, so inserted text must not be searched again, or the call
  // would never end.
  EXPECT_EQ(replace_all("aa", "a", "aa"), "aaaa");
  EXPECT_EQ(format_text("%600d", 1), std::string(599, ' ') + "1");
  // Empty parts at the front and in the middle are kept, but the one behind the last separator is
  // dropped.
  EXPECT_THAT(split_string("/a//b/", '/'), ElementsAre("", "a", "", "b"));
  EXPECT_EQ(extract_extension("x.d/name"), "");
  EXPECT_EQ(extract_name_noext("x.d/a.tar.gz"), "a.tar");
  EXPECT_EQ(join_path("a/", "/b"), "a/b");
  // The é counts as two bytes and so leaves two underscores.
  EXPECT_EQ(sanitize_filename("a&b/{\xC3\xA9}"), "a_and_b_(__)");
  EXPECT_TRUE(ends_with_nocase("a.xls.d/b.XLS", ".xls"));
  // Digits are filled in from the right, and those without a placeholder are lost: 123 in two
  // places gives 23.
  EXPECT_EQ(make_part_name("p??", 123), "p23");
  // The last two marks take 34, the star takes the remaining 12, and the first mark is left with
  // 0.
  EXPECT_EQ(make_part_name("?x*??", 1234), "0x1234");
}

TEST(Patterns, MatchNamesAndTheFoldersAboveThem) {
  const struct {
    const char* pattern;
    std::string name;
    // ispath and PatternSet must give as_path, which is also true when a folder above the name
    // matches. match_wildcard must give as_whole, for which the pattern has to cover the entire
    // name. The last row would keep a matcher that tries every split of the 200 letters busy
    // practically forever.
    bool as_path, as_whole;
  } cases[] = {{"/home/a", "/home/a", true, true},
               {"/home/a", "/home/a/x/y", true, false},
               {"/home/a", "/home/ab", false, false},
               {"/home/a/", "/home/a", false, false},
               {"/home/a/", "/home/a/x", true, false},
               {"/home/?/", "/home/b/anything", true, false},
               {"*.txt", "d/x.txt", true, true},
               {"*.txt", "a.txt.b.txt/c", true, false},
               {"a?", "a", false, false},
               {"a**", "a", true, true},
               {"*a*a*a*a*a*a*a*a*a*a*a*a*b", std::string(200, 'a'), false, false}};
  for (const auto& [pattern, name, as_path, as_whole] : cases) {
    SCOPED_TRACE(pattern + (" against " + name));
    EXPECT_EQ(ispath(pattern, name), as_path);
    EXPECT_EQ(match_wildcard(pattern, name), as_whole);
    // Long lists are indexed instead of tried one by one.
    EXPECT_EQ(PatternSet({"1", "2", "3", "4", "5", pattern}).matches(name), as_path);
  }
}

TEST(Dates, AgreeWithTheSystemCalendarInBothDirections) {
  const int64_t from_1901 = -2177452800, to_2100 = 4107542399;
  // Each step is seven seconds short of a day, so no day is skipped and the time of day shifts
  // through the clock.
  for (std::time_t time = from_1901; time <= to_2100; time += 86400 - 7) {
    std::tm utc;
    char digits[16];
    std::strftime(digits, sizeof digits, "%Y%m%d%H%M%S", gmtime_r(&time, &utc));
    ASSERT_EQ(unix_to_decimal_date(time), std::stoll(digits));
    ASSERT_EQ(decimal_date_to_unix(std::stoll(digits)), time);
  }
  // to_2100 is the last second of 28 February 2100. The system calendar goes on with 1 March, the
  // stored one with a 29 February, which is why the comparison ends here.
  EXPECT_EQ(unix_to_decimal_date(to_2100 + 1), 21000229000000);
  // Times outside the range that can be stored are clamped to its ends, 1901 and 9999.
  EXPECT_EQ(unix_to_decimal_date(INT64_MIN), 19010101000000);
  EXPECT_EQ(unix_to_decimal_date(INT64_MAX), 99991231235959);
  EXPECT_EQ(format_date_dir(20240628153000), "28/06/2024  15:30");
}

// The stored calendar has a leap year every fourth year. Shown, a date is the day that it is restored as.
TEST(Dates, AreShownAsTheRestoreSetsThem) {
  // The second before 1970 is a real time, so -1 must not be taken for an error.
  EXPECT_EQ(unix_to_decimal_date(-1), 19691231235959);
  EXPECT_EQ(decimal_date_to_unix(19691231235959), -1);
  const int64_t from_1901 = -2177452800, to_9999 = 253402300799;
  // A step of 97 days and almost an hour keeps the walk to the year 9999 short and still varies
  // month, day and hour.
  for (std::time_t time = from_1901; time <= to_9999; time += 86400 * 97 + 3599) {
    std::tm utc;
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", gmtime_r(&time, &utc));
    ASSERT_EQ(format_stored_date(unix_to_decimal_date(time)), text) << time;
  }
  // After February 2100 the stored digits run a day behind: this time is stored as 6 February and
  // must be shown as the 7th.
  EXPECT_EQ(format_stored_date(unix_to_decimal_date(4294944000)), "2106-02-07 00:00:00");
  // Zero stands for no date and gives blanks as wide as a date, which keeps columns aligned.
  EXPECT_EQ(format_stored_date(0), std::string(19, ' '));
  // What is no date of any calendar is shown as stored.
  EXPECT_EQ(format_stored_date(20251341000000), "2025-13-41 00:00:00");
}

TEST(Dates, AreReadFromTypedText) {
  EXPECT_EQ(parse_date_text("2017", PeriodEdge::kFirstSecond), 20170101000000);
  // A partial date as an upper bound stands for the last second of its period.
  const std::pair<const char*, int64_t> last_seconds[] = {{"2017", 20171231235959},
                                                          {"2016-02", 20160229235959},
                                                          {"2017-02", 20170228235959},
                                                          {"2022-12-25", 20221225235959},
                                                          {"2022122503", 20221225035959},
                                                          {"202212250304", 20221225030459},
                                                          {"2024-02-29_03:04:05", 20240229030405}};
  for (const auto& [text, date] : last_seconds) EXPECT_EQ(parse_date_text(text, PeriodEdge::kLastSecond), date) << text;
  EXPECT_EQ(parse_date_text("2022-12-25", PeriodEdge::kFirstSecond), 20221225000000);
  // Besides days and months that do not exist, such as 20170431 and 201713, a digit count that
  // ends inside a field or goes beyond the seconds is refused.
  for (const char* text : {"", "20170229", "20170431", "170101", "2017011", "201713", "2017010101010101"}) {
    EXPECT_EQ(parse_date_text(text, PeriodEdge::kLastSecond), std::nullopt) << text;
  }

  // tm_year counts from 1900, so 124 is 2024, and the month left out is zero, which is January.
  const std::tm time{.tm_sec = 5, .tm_min = 4, .tm_hour = 3, .tm_mday = 9, .tm_year = 124, .tm_wday = 2, .tm_yday = 8};
  // The longer macro has to win: %weekday is not %week followed by "day", nor %datetime %date
  // followed by "time". The unknown %d stays as typed.
  EXPECT_EQ(expand_date_macros("%weekday %week %datetime %date %d", &time), "2 01 2024-01-09_03-04-05 2024-01-09 %d");
}

}  // namespace
