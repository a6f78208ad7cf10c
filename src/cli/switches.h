#pragma once

#include <map>
#include <span>
#include <string>
#include <string_view>

class Archiver;

// The boolean switches, each tied to its flag. The hash switches are in the hash registry instead.
class SwitchRegistry {
 public:
  // The archiver, which holds the flag of -test, must outlive the registry.
  explicit SwitchRegistry(Archiver& archiver);
  SwitchRegistry(const SwitchRegistry&) = delete;
  SwitchRegistry& operator=(const SwitchRegistry&) = delete;

  bool contains(std::string_view word) const { return switches_.contains(word); }

  // Sets the flag of every switch among the words, wherever it stands, and those of the lighter debug levels.
  void switch_on(std::span<const std::string> words) const;

  // The switches that are on, in name order, each followed by a blank.
  std::string active_names() const;
  // Every switch with its state and help text, straight to the screen.
  void print_all() const;

 private:
  struct Switch {
    bool& flag;
    const char* help;
  };

  bool unread_flag_ = false;  // for the entries that only document a combination of switches
  std::map<std::string_view, Switch> switches_;
};

// -715: turns off all that the plain format cannot hold.
void enter_legacy_mode();
