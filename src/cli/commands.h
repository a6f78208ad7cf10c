#pragma once

#include <string_view>

class Archiver;

// What follows a command's word. Files are the operands up to the next word that begins with '-'.
enum class CommandForm {
  kAlone,
  kFiles,
  kFolders,  // files, less the double quote that a shell may leave at the end of a folder's name
  kArchive,  // an archive, then files; only the first such word on a line is a command
};

struct Command {
  std::string_view word;
  char letter;  // becomes `command_letter`; the words of one command share it
  CommandForm form;
  int (*run)(Archiver&);  // null for a word that is reserved for other platforms
};

// Null when the word is no command.
const Command* find_command(std::string_view word);
