#pragma once

#include <string>
#include <vector>

#include "cli/arguments.h"
#include "cli/commands.h"
#include "cli/switches.h"
#include "cli/valued_options.h"

class Archiver;

// Walks the arguments once, from left to right: command words take their archive and files, options their values.
// A word that is neither stops the run with the usage screen; an unknown option is only reported.
class Parser {
 public:
  // The switches must be set already. Both references must outlive the parser.
  Parser(Archiver& archiver, const SwitchRegistry& switches, std::vector<std::string> words);

  void parse();
  // For the program started as "robocopy", whose line is folders and then options, with no command word.
  void parse_as_robocopy();

 private:
  bool parse_command_word(const std::string& word);
  void parse_option(const std::string& word);
  void take_files();
  void take_folders();
  void take_archive(const Command& command);
  void add_namesake_of_archive();

  Archiver& archiver_;
  const SwitchRegistry& switches_;
  ValuedOptions options_;
  Arguments arguments_;
};
