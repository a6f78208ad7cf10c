/*
 * Gathers the paths that a scan could not see in an ordered set, tests a name by cutting it back
 * one folder at a time, and turns the totals into an exit status.
 */
#include "scan/scan_failures.h"

#include "foundation/paths.h"
#include "foundation/run_end.h"
#include "options/options.h"

void ScanFailures::add_failed_path(std::string_view path) { failed_paths_.insert(strip_trailing_slashes(path)); }

void ScanFailures::merge(const ScanFailures& other) {
  failed_paths_.insert(other.failed_paths_.begin(), other.failed_paths_.end());
  missing_argument_ |= other.missing_argument_;
  unsteady_files_ += other.unsteady_files_;
}

bool ScanFailures::covers(std::string_view name) const {
  if (failed_paths_.empty()) return false;
  // For "/a" the loop below tests "/a" and then stops at the slash at 0, so the root is asked for
  // here.
  if (name.starts_with('/') && failed_paths_.contains("/")) return true;
  for (size_t end = name.size(); end != 0 && end != std::string_view::npos; end = name.rfind('/', end - 1)) {
    if (failed_paths_.contains(name.substr(0, end))) return true;
  }
  return false;
}

int ScanFailures::status() const {
  const bool waivable = !failed_paths_.empty() || unsteady_files_ > 0;
  return missing_argument_ || (waivable && !g_ignore) ? kStatusWarning : kStatusOk;
}
