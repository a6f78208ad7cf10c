#include "foundation/progress.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "foundation/console.h"
#include "foundation/numbers.h"
#include "foundation/terminal.h"
#include "foundation/text.h"
#include "options/options.h"

namespace {

// No line is shown with a longer estimate: it would not fit, and would mean nothing.
constexpr double kMaxEta = 350000;
constexpr double kMaxStepEta = 356000;

// What each printer showed last. Guarded by the console's lock.
struct {
  int eta = 0;
  int vesko_percent = 0;
  int64_t vesko_second = -1;
  int tenths_percent = 0;
  int steps_percent = 0;
  int64_t second = 0;
} shown;

struct Estimate {
  Estimate(int64_t done, int64_t total, int64_t start_ms) {
    const int64_t elapsed_ms = now_ms() - start_ms;
    seconds = elapsed_ms / 1000;
    speed = done / std::max<int64_t>(seconds, 1);
    percent = 100.0 * done / (total + 0.5);
    eta = elapsed_ms * 0.001 * (total - done) / (done + 1.0);
  }

  int whole_percent() const { return static_cast<int>(std::clamp(percent, 0.0, 100.0)); }
  std::string eta_text() const { return format_hms(static_cast<int>(std::clamp(eta, 0.0, kMaxStepEta))); }

  int64_t seconds;
  int64_t speed;
  double percent;
  double eta;
};

// Remembers the value, and tells whether it is a new one.
template <typename T>
bool changes(T& last, T value) {
  return std::exchange(last, value) != value;
}

void print_vesko_progress(int64_t total, int64_t done, const Estimate& estimate) {
  const int percent = estimate.whole_percent();
  const bool due = percent == 1 ? changes(shown.vesko_second, estimate.seconds)
                                : percent % 10 == 0 && percent != shown.vesko_percent;
  if (!due) return;
  shown.vesko_percent = percent;
  print_message("%03d%% %s %20s of %20s %s/s\r", percent, estimate.eta_text().c_str(), format_thousands(done).c_str(),
                format_thousands(total).c_str(), format_thousands(estimate.speed).c_str());
}

bool print_step_line(int64_t done, int64_t total, const Estimate& estimate, const char* ending) {
  if (estimate.eta >= kMaxStepEta) return false;
  print_message("%03d%% %s (%10s) of (%10s) %20s%s", estimate.whole_percent(), estimate.eta_text().c_str(),
                format_size(done).c_str(), format_size(total).c_str(), format_thousands(estimate.speed).c_str(),
                ending);
  flush_console();
  return true;
}

}  // namespace

int64_t now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

const int64_t start_time_ms = now_ms();

std::string format_hms(int seconds) {
  seconds = std::max(seconds, 0);
  return format_text("%02d:%02d:%02d", seconds / 3600, seconds % 3600 / 60, seconds % 60);
}

void print_progress(int64_t total, int64_t done, int64_t output, int inner) {
  done = std::min(done, total);
  if (done < 1'000'000) return;
  const Estimate estimate(done, total, start_time_ms);
  if (estimate.eta >= kMaxEta) return;

  const auto lock = lock_console();
  if (g_vesko) return print_vesko_progress(total, done, estimate);
  if (!changes(shown.eta, static_cast<int>(estimate.eta))) return;

  // Add shows the size that its output is heading for.
  if (command_letter == 'a') total = static_cast<int64_t>(output / (static_cast<double>(done) / total));
  const std::string lead = inner > 0 ? format_text("(%03d%%)", inner) : "      ";
  const std::string written = inner > 0 || output > 0 ? format_text(" written %10s", format_size(output).c_str()) : "";
  print_message("%s %6.2f%% %s  read %10s%s of about %10s %10s/s\r", lead.c_str(), estimate.percent,
                estimate.eta_text().c_str(), format_size(done).c_str(), written.c_str(), format_size(total).c_str(),
                format_size(estimate.speed).c_str());
}

void show_progress(int64_t total, int64_t done, int64_t output, int inner) {
  if (!g_noeta) print_progress(total, done, output, inner);
}

void print_progress_tenths(int64_t done, int64_t total, int64_t start_ms) {
  const Estimate estimate(done, total, start_ms);
  const int percent = estimate.whole_percent();
  if (percent == 0 || (percent != 1 && percent % 10 != 0)) return;
  const auto lock = lock_console();
  if (changes(shown.tenths_percent, percent)) print_step_line(done, total, estimate, " /s\n");
}

bool print_progress_steps(int64_t done, int64_t total, int64_t start_ms) {
  const Estimate estimate(done, total, start_ms);
  const int percent = estimate.whole_percent();
  if (percent == 0 || percent % 5 != 0) return false;
  const auto lock = lock_console();
  return changes(shown.steps_percent, percent) && print_step_line(done, total, estimate, "/s\r");
}

bool print_progress_each_second(int64_t done, int64_t total, int64_t start_ms) {
  const Estimate estimate(done, total, start_ms);
  const auto lock = lock_console();
  return changes(shown.second, estimate.seconds) && print_step_line(done, total, estimate, "/s\r");
}

void clear_progress_line() {
  const auto lock = lock_console();
  print_message("%s\r", g_vesko ? "" : std::string(std::max(get_terminal_columns() - 4, 0), ' ').c_str());
}
