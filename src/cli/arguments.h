#pragma once

#include <string>
#include <utility>
#include <vector>

// The words of the command line, consumed from left to right. An operand is a word that does not begin with '-'.
class Arguments {
 public:
  explicit Arguments(std::vector<std::string> words) : words_(std::move(words)) {}

  bool empty() const { return next_ == words_.size(); }
  bool at_operand() const { return !empty() && !peek().starts_with('-'); }

  // Neither may be called when empty(). The word lives as long as this object.
  const std::string& peek() const { return words_[next_]; }
  const std::string& take() { return words_[next_++]; }

  // Everything up to the next word that begins with '-'.
  std::vector<std::string> take_operands() {
    std::vector<std::string> operands;
    while (at_operand()) operands.push_back(take());
    return operands;
  }

 private:
  std::vector<std::string> words_;
  size_t next_ = 0;
};
