/*
 * Encodes a block as literals and matches, one piece of output per call. The arguments select a
 * code writer and a match finder, which Lz77Encoder joins at compile time. Each step asks the
 * finder about successive positions, writes what it settles on, and reports the passed positions
 * to the finder in order.
 */
#include "engine/lz77.h"

#include <algorithm>

#include "engine/hash_match_finder.h"
#include "engine/lz_codes.h"
#include "engine/lz_match.h"
#include "engine/scouting_match_finder.h"
#include "engine/suffix_match_finder.h"

namespace engine {
namespace {

constexpr size_t kMaxLiteralRun = 4096;

// Never offers a match, so the encoder writes the whole block as literals.
struct NoMatchFinder {
  NoMatchFinder(std::span<const uint8_t> /*block*/, const MethodArguments& /*arguments*/) {}
  static Match find(size_t /*position*/, bool /*after_literal*/) { return {}; }
  static void pass_over(size_t /*position*/, size_t /*count*/) {}
};

// No code takes twice the bytes that it stands for, and a lookahead can add its own length to a run of literals.
size_t largest_step_output(size_t block_size, size_t lookahead) {
  return 2 * std::min(block_size, kMaxLiteralRun + lookahead + kMaxMatchLength) + 64;
}

template <typename Finder, typename CodeWriter>
class Lz77Encoder final : public TransformEncoder {
 public:
  Lz77Encoder(std::span<const uint8_t> block, const MethodArguments& arguments)
      : block_(block),
        finder_(block, arguments),
        codes_(arguments),
        piece_(std::make_unique_for_overwrite<uint8_t[]>(kPieceSize +
                                                         largest_step_output(block.size(), arguments.lookahead()))) {}

  [[gnu::flatten]] std::span<const uint8_t> next_piece() override {
    // Locals stay in registers, which members cannot while bytes are stored through a pointer.
    CodeWriter codes = codes_;
    size_t position = position_;
    codes.out = piece_.get();
    // Fullness is tested only between steps, so a step may start one byte short of it and run into
    // the extra room of piece_.
    const uint8_t* const full = codes.out + kPieceSize;
    while (position < block_.size() && codes.out < full) position = encode_step(position, codes);
    // Flushes the bits that fill no byte yet; before the end they stay in codes_ for the next
    // piece. A further call finds nothing to write and returns an empty span, which marks the end
    // of the output.
    if (position == block_.size()) codes.finish();
    codes_ = codes;
    position_ = position;
    return {piece_.get(), codes.out};
  }

 private:
  // Writes the literals from `start` up to the next match, and that match. Returns the position behind them.
  size_t encode_step(size_t start, CodeWriter& codes) {
    const size_t run_end = std::min(start + kMaxLiteralRun, block_.size());
    for (size_t position = start; position < run_end; ++position) {
      const Match match = finder_.find(position, position > start);
      const size_t offset = position - match.source;
      if (match.score > 0 && match.length - match.literals >= codes.shortest_match(offset)) {
        // The match's leading literals join the open run. With start 100, position 105, length 12
        // and 3 literals, 8 bytes go out as literals and 9 as the match, and parsing resumes at
        // 117.
        codes.write_literals(block_.subspan(start, position + match.literals - start));
        codes.write_match(match.length - match.literals, offset);
        finder_.pass_over(position, match.length);
        return position + match.length;
      }
      // Skipped positions get no search but must still reach the finder; they stay in the run as
      // literals.
      finder_.pass_over(position, 1 + match.skip);
      position += match.skip;
    }
    codes.write_literals(block_.subspan(start, run_end - start));
    return run_end;
  }

  std::span<const uint8_t> block_;
  Finder finder_;
  CodeWriter codes_;
  std::unique_ptr<uint8_t[]> piece_;
  size_t position_ = 0;
};

template <typename CodeWriter>
std::unique_ptr<TransformEncoder> make_encoder(std::span<const uint8_t> block, const MethodArguments& arguments,
                                               CodePath path) {
  if (arguments.uses_suffix_array())
    return std::make_unique<Lz77Encoder<SuffixMatchFinder, CodeWriter>>(block, arguments);
  if (path == CodePath::kFastest && ScoutingMatchFinder::suits(block.size(), arguments))
    return std::make_unique<Lz77Encoder<ScoutingMatchFinder, CodeWriter>>(block, arguments);
  return std::make_unique<Lz77Encoder<HashMatchFinder, CodeWriter>>(block, arguments);
}

}  // namespace

std::unique_ptr<TransformEncoder> make_lz77_encoder(std::span<const uint8_t> block, const MethodArguments& arguments,
                                                    CodePath path) {
  if (arguments.transform() == Transform::kLz77Bits) return make_encoder<BitCodeWriter>(block, arguments, path);
  // With min_match 65 a code could hold at most 128, and splitting a length of 129 would give a
  // piece of 64, below the minimum. With 64, a length of 128 splits into 64 and 64.
  if (arguments.min_match() <= ByteCodeWriter::kLargestMinMatch)
    return make_encoder<ByteCodeWriter>(block, arguments, path);
  return std::make_unique<Lz77Encoder<NoMatchFinder, ByteCodeWriter>>(block, arguments);
}

}  // namespace engine
