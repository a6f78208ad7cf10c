/*
 * Holds up a script until a key is pressed or a number of seconds has passed. A limit above zero
 * selects the countdown, zero the open-ended wait. One character in searchfrom names the key to
 * wait for; an empty or longer text means any key. Both loops look for the key about once a
 * second.
 */
#include <chrono>
#include <thread>

#include "cli/archiver.h"
#include "foundation/console.h"
#include "foundation/terminal.h"

namespace {

constexpr int kAnyKey = 0;

int awaited_key(const std::string& text) {
  if (text.empty()) return kAnyKey;
  print_debug("50102: searchfrom is <<%s>>\n", text.c_str());
  if (text.size() != 1) {
    print_debug("56112: -find not 1 char long, ignoring!\n");
    return kAnyKey;
  }
  // Goes through unsigned char, so that a byte above 127 gives a positive code.
  const int key = static_cast<unsigned char>(text[0]);
  print_debug("50107: thekey is %d %c\n", key, key);
  return key;
}

void sleep_one_second() {
  // The countdown's line has no line feed, so it could stay in the buffer during the sleep.
  flush_console();
  std::this_thread::sleep_for(std::chrono::seconds(1));
}

// Runs its full time without a keyboard too: scripts use it as a delay.
void count_down(uint32_t seconds, int key) {
  for (uint32_t left = seconds; left > 0 && poll_key(key) != KeyPoll::kPressed; --left) {
    print_message("54579: Wait %03u seconds (or press any key)\r", left);
    sleep_one_second();
  }
  print_message("\n");
}

// Ends with the input, after which no key can come.
void wait_for(int key) {
  print_message("\n\n");
  if (key == kAnyKey) {
    print_message("54612: **** Hit a key to continue ****\n");
  } else {
    print_message("56110: **** Hit the key %c to continue (beware of case) ****\n", key);
  }
  while (poll_key(key) == KeyPoll::kNothing) sleep_one_second();
}

}  // namespace

int Archiver::pause() {
  const int key = awaited_key(searchfrom);
  if (limit > 0) {
    count_down(limit, key);
  } else {
    wait_for(key);
  }
  return kStatusOk;
}
