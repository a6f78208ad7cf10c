#pragma once

#include <string>
#include <vector>

#include "cli/arguments.h"
#include "cli/option_readers.h"

class Archiver;

// The options that take a value, each tied to the member or global that it fills.
class ValuedOptions {
 public:
  // The archiver must outlive this object.
  explicit ValuedOptions(Archiver& archiver);
  ValuedOptions(const ValuedOptions&) = delete;
  ValuedOptions& operator=(const ValuedOptions&) = delete;

  // Reads the value of the option `word` from the arguments behind it. False, with nothing taken, for any other word.
  bool read(const std::string& word, Arguments& arguments);

 private:
  struct Option {
    const char* name;
    OptionReader read;
    const char* alias = nullptr;
    bool needs_value = false;  // as the last word it is not an option at all
  };

  bool read_short_form(const std::string& word);

  Archiver& archiver_;
  // Accepted and echoed, but no command has a use for them.
  std::vector<std::string> sfxnot_list_, sfxonly_list_, always_list_;
  std::string sfxnot_value_, sfxto_, sfxuntil_, findhash_;
  std::vector<Option> options_;
};
