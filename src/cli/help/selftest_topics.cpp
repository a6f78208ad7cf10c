// The help of the benchmark, the self test and the update check.

#include "cli/help/topic.h"

namespace help {
namespace {

// The fields must keep the order of Topic, so alias comes after examples. The alias gives the last
// topic a second help word, upgrade, beside update. Text and examples are separate raw strings,
// each opening with a line break, because help can print the examples without the text. The one
// snippet used is {update host}, which expand_snippets replaces with kUpdateHost, so the address
// is kept in a single place.
constexpr Topic kTopics[] = {
    {
        .word = "b",
        .description = "CPU benchmark, speed index in (yes!) tamloomips",
        .text = R"(
CMD   b (benchmark and CPU stresser)
<>:               Rough benchmarking of hash-checksum
<>:               tamloomips (fake index) showed if no switch selected
<>:               By default test ALL for 5 seconds with 400.000 bytes
<>:               NOTE: THIS IS THE MAXIMUM PERFORMANCES, not the real one!
<>: -verbose      Show more details
<>: -n X          Set time limit to X s (<1000)
<>: -minsize Y    Run on chunks of Y bytes (<2000000000)
+ : Benchmark only the hashes chosen among (one or more):
+ : -crc32 -xxhash -sha1 -sha256 -xxh3 -blake3 -sha3 -md5 -whirlpool
+ : -highway64 -crc32c -wyhash -nilsimsa
+ : -all          Multithread run (CPU cooker)
+ : -tX           With -all limit to X threads
)",
        .examples = R"(
Benchmark all:                       b
Benchmark all, 1 second each:        b -n 1
Benchmark all on 1MB:                b -minsize 1048576
Benchmark only SHA-256:              b -sha256
Benchmark for 10 second each:        b -n 10 -sha256 -blake3 -minsize 1048576
Multithread index (all cores):       b -all
Cook the CPU for a minute:           b -all -n 60
Cook the CPU (8 cores):              b -all -t8 -n 20 -blake3
)",
    },
    {
        .word = "autotest",
        .description = "Check for hidden errors after compiling from source",
        .text = R"(
CMD   autotest (autotest)
<>:               Operational self-test on this system
<>: -all          Heavy test (all hashes)
<>: -n X          On heavy test (-all) use X size (min: 200.000,default 1.000.000)
<>: -n X          On light test (not -all) use X ASCII chars
<>: -verbose      Show more details
<>: -to d0        Create (into folder d0) a dotest.sh/bat script)
)",
        .examples = R"(
Hashing internal test 'ABCDE'        autotest
Hashing internal test 'ABCDEFGHIJ'   autotest -n 10
Hashing internal test                autotest -all
Prepare a full test in /tmp/full     autotest -all -verbose -to /tmp/full
)",
    },
    {
        .word = "update",
        .description = "Check for updated kelvarium from Internet",
        .text = R"(
CMD   update (refresh kelvarium from Internet)
+ :               Check/download from http://{update host}
)",
        .examples = R"(
Check for updates           update
)",
        .alias = "upgrade",
    },
};

}  // namespace

// Returns a view of the static table, not a copy, so it costs nothing to call and stays valid for
// the whole run. Its length follows the array when a topic is added or removed.
std::span<const Topic> selftest_topics() { return kTopics; }

}  // namespace help
