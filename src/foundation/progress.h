#pragma once

// Progress lines. Any thread may call these; each prints only when its line has something new to say.

#include <cstdint>
#include <string>

// Milliseconds since the epoch.
int64_t now_ms();
// now_ms() when the process started.
extern const int64_t start_time_ms;

constexpr double as_seconds(int64_t milliseconds) { return static_cast<double>(milliseconds) / 1000; }
inline double seconds_since(int64_t start_ms) { return as_seconds(now_ms() - start_ms); }

// Hours, minutes and seconds. The hours take at least two digits.
std::string format_hms(int seconds);

// The one-line progress of add, extract and test. `output` is the bytes written so far and `inner` the percentage of
// the current file, where known. show_progress obeys -noeta; the others leave that to their callers.
void print_progress(int64_t total, int64_t done, int64_t output = -1, int inner = -1);
void show_progress(int64_t total, int64_t done, int64_t output = -1, int inner = -1);

// A line at 1% and at every 10%.
void print_progress_tenths(int64_t done, int64_t total, int64_t start_ms);
// A line at every 5%, or every second, each over the last. True when one was printed.
bool print_progress_steps(int64_t done, int64_t total, int64_t start_ms);
bool print_progress_each_second(int64_t done, int64_t total, int64_t start_ms);

// Blanks the progress line and returns the cursor to its start.
void clear_progress_line();
