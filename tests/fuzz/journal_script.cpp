/*
 * Builds an archive by cutting the script at its marks and running the steps in order on one
 * builder, so that an open block or waiting records carry over from step to step. Text before the
 * first mark is run as a step too.
 */
#include "fuzz/journal_script.h"

#include <algorithm>

#include "support/journal_builder.h"

namespace {

// Takes the text up to the mark, and the mark, off the front.
std::string_view take_until(std::string_view& text, std::string_view mark) {
  // Without a mark, find gives npos and the whole text is taken; the minimum below then keeps
  // remove_prefix within the text.
  const std::string_view taken = text.substr(0, text.find(mark));
  text.remove_prefix(std::min(text.size(), taken.size() + mark.size()));
  return taken;
}

void run_step(std::string_view step, JournalBuilder& builder) {
  const char kind = step.front();
  std::string_view bytes = step.substr(1);
  if (kind == 'f') {
    builder.fragment(bytes);
  } else if (kind == 'e') {
    builder.end_block();
  } else if (kind == 'r') {
    builder.raw_records(bytes);
  } else if (kind == 'v') {
    builder.commit();
  } else if (kind == 's') {
    // The length is given because a literal that starts with a zero would otherwise count as
    // empty. If no zero follows, all bytes are the name.
    const std::string_view name = take_until(bytes, {"\0", 1});
    builder.streamed_block(name, bytes);
  } else if ((kind == 'c' || kind == 'd' || kind == 'h' || kind == 'i') && !bytes.empty()) {
    builder.journal_block({JournalBuilder::kFileDate, kind, static_cast<uint8_t>(bytes.front())}, bytes.substr(1));
  } else {
    // The kind byte is part of the data here, also for a c, d, h or i that has no number behind
    // it.
    builder.raw_bytes(step);
  }
}

}  // namespace

std::string build_archive(std::string_view script) {
  JournalBuilder builder;
  while (!script.empty()) {
    // Two marks in a row give an empty step, which is skipped because run_step reads a first byte.
    if (const std::string_view step = take_until(script, kStepMark); !step.empty()) run_step(step, builder);
  }
  return builder.bytes();
}
