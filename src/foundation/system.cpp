#include "foundation/system.h"

#include <sys/utsname.h>

#include <algorithm>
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

int count_cpu_cores() {
  std::ifstream cpuinfo("/proc/cpuinfo");
  int count = 0;
  for (std::string line; std::getline(cpuinfo, line);) {
    std::erase_if(line, [](unsigned char c) { return c <= ' '; });
    if (equals_nocase(line, "processor:" + std::to_string(count))) ++count;
  }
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
    return kilobytes << 10;
  }
  print_message("44014: invalid /proc/meminfo format\n");
  return 0;
}
