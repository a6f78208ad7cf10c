/*
 * Asks Linux for the machine's architecture, the CPUs this process may use and the memory still
 * available. The CPU count starts from the affinity mask, falls back on the number of online
 * processors, and is then lowered to the tightest control group quota. When a source cannot be
 * read, the functions return a fallback value and do not throw.
 */
#include "foundation/system.h"

#include <sched.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>

#include "foundation/console.h"
#include "foundation/numbers.h"
#include "foundation/text.h"

std::string getuname() {
  utsname names;
  if (const int result = uname(&names); result != 0) {
    print_message("19594: getuname error %d\n", result);
    return "UNAME-ERROR";
  }
  print_debug2("37063: sysname : %s\n", names.sysname);
  print_debug2("37064: nodename: %s\n", names.nodename);
  print_debug2("37065: release : %s\n", names.release);
  print_debug2("37066: version : %s\n", names.version);
  print_debug2("37067: machine : %s\n", names.machine);
  return names.machine;
}

namespace {

int count_affinity_cpus() {
  constexpr int kMostCpus = 1 << 16;
  // The kernel answers EINVAL when the mask is too small for its own CPU set, so the mask doubles
  // from 1024 up to 65536 CPUs. Any other error ends the search with 0, which makes the caller
  // fall back.
  for (int cpus = 1024; cpus <= kMostCpus; cpus *= 2) {
    cpu_set_t* set = CPU_ALLOC(cpus);
    if (set == nullptr) return 0;
    const size_t size = CPU_ALLOC_SIZE(cpus);
    const bool known = sched_getaffinity(0, size, set) == 0;
    const int count = known ? CPU_COUNT_S(size, set) : 0;
    CPU_FREE(set);
    if (known || errno != EINVAL) return count;
  }
  return 0;
}

// The folder of the process's control group, of cgroup v2's single hierarchy; empty when there is none.
std::string own_control_group() {
  std::ifstream groups("/proc/self/cgroup");
  for (std::string line; std::getline(groups, line);) {
    // Cutting three characters keeps the slash: "0::/user/job" gives "/user/job".
    if (line.starts_with("0::/")) return line.substr(3);
  }
  return {};
}

// The quota of cpu.max ("QUOTA PERIOD", or "max PERIOD" for none) in whole CPUs, rounded up; 0 for none.
int quota_cpus(const std::string& folder) {
  std::ifstream limit("/sys/fs/cgroup" + folder + "/cpu.max");
  std::string quota;
  int64_t period = 0;
  if (!(limit >> quota >> period) || quota == "max" || period <= 0) return 0;
  const int64_t microseconds = std::atoll(quota.c_str());
  // Adding the period less one rounds up: "150000 100000" gives 249999 / 100000, so 2 CPUs.
  return microseconds > 0 ? static_cast<int>((microseconds + period - 1) / period) : 0;
}

// The smallest quota of the group and of the groups that hold it.
int count_quota_cpus() {
  int fewest = 0;
  // Each step cuts the last component, so "/a/b" is followed by "/a" and then by the empty string,
  // which ends the loop. The path must begin with a slash, or rfind would find none to cut at.
  for (std::string folder = own_control_group(); !folder.empty(); folder.resize(folder.rfind('/'))) {
    if (const int cpus = quota_cpus(folder); cpus > 0) fewest = fewest == 0 ? cpus : std::min(fewest, cpus);
  }
  return fewest;
}

}  // namespace

int count_cpu_cores() {
  int count = count_affinity_cpus();
  if (count <= 0) count = static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN));
  if (const int quota = count_quota_cpus(); quota > 0) count = std::min(count, quota);
  return std::max(count, 1);
}

int64_t get_available_memory() {
  print_debug2("54506: Hello Linux\n");
  std::ifstream meminfo("/proc/meminfo");
  if (!meminfo) {
    print_message("43998: error, cannot open /proc/meminfo, maybe I am NOT running on Linux?\n");
    return 0;
  }
  for (std::string line; std::getline(meminfo, line);) {
    if (!contains(line, "MemAvailable:")) continue;
    const std::string digits = keep_digits(line);
    const int64_t kilobytes = std::atoll(digits.c_str());
    print_debug3("54521: MemAvailable: |%s\n|\n", line.c_str());
    print_debug3("54527: Onlynumber |%s|\n", digits.c_str());
    print_debug3("54530: Atoi  %s\n", format_thousands(kilobytes).c_str());
    // The line gives kilobytes; the shift multiplies by 1024, so 2048 becomes 2097152 bytes.
    return kilobytes << 10;
  }
  print_message("44014: invalid /proc/meminfo format\n");
  return 0;
}
