/*
 * Writes a method's model as source text for the configuration compiler. ModelBuilder takes the
 * component requests in order and fills two texts side by side: a COMP line for each component,
 * and the HCOMP code that computes its context after every byte. `count_` links the two, being
 * both the next component's number and its index in H, so a method emits its text before raising
 * it. `context_bits_` passes from one component to the next to size the tables. make_config then
 * joins the array sizes, this text and the post-processor's section.
 */
#include "engine/model_config.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

#include "engine/config_text.h"
#include "engine/post_processor_programs.h"

namespace engine {
namespace {

using Numbers = std::vector<int>;

// Contexts thus end at H[253], clear of H[255] to H[510], where the last position of each byte
// value is kept.
constexpr int kMaxComponents = 254;

// Given numbers keep their places and defaults fill only the tail: {16} with {8, 24} becomes {16,
// 24}. Surplus numbers stay, which 'c' needs for its history masks.
Numbers with_defaults(Numbers numbers, std::initializer_list<int> defaults) {
  if (numbers.size() < defaults.size())
    numbers.insert(numbers.end(), defaults.begin() + numbers.size(), defaults.end());
  return numbers;
}

// For a number that drives a loop. The compiler refuses 256 as it would anything larger, without gigabytes of text.
int bounded(int number) { return std::min(number, 256); }

// Collects the COMP lines and the HCOMP code of a method's components. Component i hashes its context into H[i].
class ModelBuilder {
 public:
  explicit ModelBuilder(const MethodArguments& arguments);

  void add(const ComponentRequest& request);
  // From the component count to the end of HCOMP.
  std::string text() const { return std::to_string(count_) + "\n" + comp_.str() + hcomp_.str() + "halt\n"; }

 private:
  void track_byte_codes(const MethodArguments& arguments);

  void add_context_model(const Numbers& numbers);
  void hash_special_context(int selector);
  void hash_history_byte(int selector);
  void add_isse_chain(const Numbers& numbers);
  void add_match_model(const Numbers& numbers);
  void add_word_model(const Numbers& numbers);
  void add_mix(const Numbers& numbers);
  void add_mix2(const Numbers& numbers);
  void add_sse(const Numbers& numbers);
  void finish_mixer(int context_bits);

  const int64_t block_bits_;
  int count_ = 0;
  int64_t context_bits_ = 5;  // an estimate of what the last component sees, which sizes the next tables
  ConfigText comp_;
  ConfigText hcomp_;
};

ModelBuilder::ModelBuilder(const MethodArguments& arguments) : block_bits_(arguments.block_bits()) {
  // M[C] onwards is the history, newest first, and H[255 + x] the C at which byte x was last seen.
  hcomp_ << "hcomp\nc-- *c=a a+= 255 d=a *d=c\n";
  if (arguments.transform() == Transform::kLz77Bytes) track_byte_codes(arguments);
}

// Emits code that follows the LZ77 codes, so that contexts can tell where in a code the next byte
// lies. R2 holds the current code byte and R1 one more than the bytes still due. After code 5, six
// literals follow: R1 becomes 7, falls by one with each literal and is 1 after the sixth, so the
// next byte is read as a code.
void ModelBuilder::track_byte_codes(const MethodArguments& arguments) {
  constexpr size_t kSelectorAndLength = 3;
  hcomp_ << "  (decode lz77 into M. Codes:\n"
            "  00xxxxxx = literal length xxxxxx+1\n"
            "  xx......, xx > 0 = match with xx offset bytes to follow)\n\n"
            "  a=r 1 a== 0 if (init)\n"
            "    a= "
         << kSelectorAndLength + post_processor_size(arguments)
         << " (skip post code)\n"
            "  else a== 1 if  (new code?)\n"
            "    a=*c r=a 2  (save code in R2)\n"
            "    a> 63 if a>>= 6 a++ a++  (match)\n"
            "    else a++ a++ endif  (literal)\n"
            "  else (read rest of code)\n"
            "    a--\n"
            "  endif endif\n"
            "  r=a 1  (R1 = 1+expected bytes to next code)\n";
}

void ModelBuilder::add(const ComponentRequest& request) {
  if (count_ >= kMaxComponents) return;
  const auto& [letter, numbers] = request;
  if (letter == 'c') add_context_model(with_defaults(numbers, {0, 0}));
  if (letter == 'a') add_match_model(with_defaults(numbers, {24, 0, 0}));
  if (letter == 'w') add_word_model(with_defaults(numbers, {1, 65, 26, 223, 20, 0}));
  // These components name the one before them as input, and a MIX2 the two before, hence the
  // minimum counts.
  if (letter == 'i' && count_ > 0) add_isse_chain(numbers);
  if (letter == 'm' && count_ > 0) add_mix(with_defaults(numbers, {8, 24}));
  if (letter == 't' && count_ > 1) add_mix2(with_defaults(numbers, {8, 24}));
  if (letter == 's' && count_ > 0) add_sse(with_defaults(numbers, {8, 32, 255}));
}

// The first number packs two values: 2010 means two halvings and kind 10, a CM with count limit 9.
void ModelBuilder::add_context_model(const Numbers& numbers) {
  const int halvings = numbers[0] / 1000;
  const int kind = numbers[0] % 1000;
  const int special = numbers[1];
  const auto history = std::span(numbers).subspan(2);

  // Estimates the log2 of the table's size in bytes. For c0,1010,255 in a block of 24 bits: 17 for
  // the distance, plus 3 * 8 / 4 = 6 for the full mask, gives 23. An ICM takes 64 bytes per
  // context, so 6 comes off and it gets 17; a CM takes 4 bytes, so only 2 comes off.
  context_bits_ = special > 255 ? 17 : 11 + std::bit_width<unsigned>(special);
  for (const int selector : history) {
    if (selector < 512) context_bits_ += 3 * std::popcount<unsigned>(selector) / 4;
  }
  context_bits_ = std::min(context_bits_, block_bits_);
  if (kind == 0) {
    comp_ << count_ << " icm " << context_bits_ - 6 - halvings << "\n";
  } else {
    comp_ << count_ << " cm " << context_bits_ - 2 - halvings << " " << kind - 1 << "\n";
  }

  hcomp_ << "d= " << count_ << " *d=0\n";
  hash_special_context(special);
  if (!history.empty()) hcomp_ << "b=c ";
  for (size_t i = 0; i < history.size(); ++i) {
    hash_history_byte(history[i]);
    // A mask uses up one byte, even mask 0, which hashes nothing: c0,3,0,0,255 hashes only the
    // third newest byte. Skips move B themselves and need no step.
    if (history[i] < 512 && i + 1 < history.size()) hcomp_ << "b++ ";
  }
  ++count_;
}

void ModelBuilder::hash_special_context(int selector) {
  if (selector >= 2 && selector <= 255) {
    // C falls by one per byte, so its remainder still tells the columns of a record apart. For a
    // power of two a mask gives the same remainder: selector 4 yields "a&= 3".
    if (std::has_single_bit<unsigned>(selector)) {
      hcomp_ << "a=c a&= " << selector - 1 << " hashd\n";
    } else {
      hcomp_ << "a=c a%= " << selector << " hashd\n";
    }
  } else if (selector >= 1000 && selector <= 1255) {
    // C runs downwards, so the stored position minus C is the distance, capped at 255 and 0 if the
    // newest byte is the one sought. The lookup moves D, which must point at this component's
    // context again before hashd.
    hcomp_ << "a= 255 a+= " << selector - 1000 << " d=a a=*d a-=c a> 255 if a= 255 endif d= " << count_ << " hashd\n";
  }
}

// B points at the byte.
void ModelBuilder::hash_history_byte(int selector) {
  const int skip = selector - 1000;
  if (skip > 255) {
    // The skip is put together from two bytes. Selector 1299 skips 299 = 1 * 256 + 43, which
    // reaches the byte 300 positions before the one to be predicted.
    hcomp_ << "a= " << (skip >> 8 & 255) << " a<<= 8 a+= " << (skip & 255) << " a+=b b=a\n";
  } else if (skip > 0) {
    hcomp_ << "a= " << skip << " a+=b b=a\n";
  } else if (selector >= 256 && selector <= 511) {
    // Relies on R1 and R2 from track_byte_codes, which is emitted for kLz77Bytes only. Among
    // literals it hashes the masked byte; inside a match, the top two bits of the code and R1;
    // before a new code, 255 and the previous code. Mask 255 changes nothing, so 511 omits it.
    hcomp_ << "a=r 1 a> 1 if\n  a=r 2 a< 64 if\n    a=*b ";
    if (selector < 511) hcomp_ << "a&= " << selector - 256;
    hcomp_ << " hashd\n  else\n    a>>= 6 hashd a=r 1 hashd\n  endif\nelse\n  a= 255 hashd a=r 2 hashd\nendif\n";
  } else if (selector == 255) {
    hcomp_ << "a=*b hashd\n";
  } else if (selector > 0 && selector < 255) {
    hcomp_ << "a=*b a&= " << selector << " hashd\n";
  }
}

// Each ISSE continues the hash of the component before it, so the contexts nest. After a c0
// without history, i1,1,2 gives orders 1, 2 and 4. B walks on through the history and is never
// reset between them.
void ModelBuilder::add_isse_chain(const Numbers& numbers) {
  hcomp_ << "d= " << count_ - 1 << " b=c a=*d d++\n";
  for (size_t i = 0; i < numbers.size() && count_ < kMaxComponents; ++i, ++count_) {
    const bool is_last = i + 1 == numbers.size();
    const int new_bytes = numbers[i] % 10;
    for (int byte = 1; byte <= new_bytes; ++byte) hcomp_ << (is_last && byte == new_bytes ? "hash " : "hash b++ ");
    hcomp_ << (is_last ? "*d=a\n" : "*d=a d++\n");
    context_bits_ = std::min(context_bits_ + 6 * new_bytes, block_bits_);
    comp_ << count_ << " isse " << context_bits_ - 6 - numbers[i] / 10 << " " << count_ - 1 << "\n";
  }
}

// H[i] is not cleared between bytes but multiplied and added to. With the default 24 = 3 * 8 a
// byte moves up by three bits each time, and is gone from the 32-bit hash after eleven more bytes.
// The a++ lets zero bytes change the hash too. Index entries take 4 bytes, hence the 2 subtracted.
void ModelBuilder::add_match_model(const Numbers& numbers) {
  const int64_t buffer_bits = block_bits_ - numbers[1];
  comp_ << count_ << " match " << block_bits_ - numbers[2] - 2 << " " << buffer_bits << "\n";
  hcomp_ << "d= " << count_ << " a=*d a*= " << numbers[0] << " a+=*c a++ *d=a\n";
  context_bits_ = 5 + 3 * buffer_bits / 4;
  ++count_;
}

void ModelBuilder::add_word_model(const Numbers& numbers) {
  const int first = count_;
  const int end = first + bounded(numbers[0]);
  context_bits_ = block_bits_ - numbers[5];
  comp_ << first << " icm " << context_bits_ - 6 << "\n";
  for (int i = first + 1; i < end; ++i) comp_ << i << " isse " << context_bits_ - 6 << " " << i - 1 << "\n";

  // A letter extends every hash; anything else hands each hash on to the next order.
  hcomp_ << "a=*c a&= " << numbers[3] << " a-= " << numbers[1] << " a&= 255 a< " << numbers[2] << " if\n";
  for (int i = first; i < end; ++i) {
    hcomp_ << (i == first ? "  d= " + std::to_string(first) : "  d++");
    hcomp_ << " a=*d a*= " << numbers[4] << " a+=*c a++ *d=a\n";
  }
  hcomp_ << "else\n";
  // Goes from the highest order down, so that each hash is read before it is overwritten. With w2,
  // the first non-letter moves the finished word to the second hash, and another one right after
  // it clears that too.
  for (int i = end - 2; i >= first; --i) hcomp_ << "  d= " << i << " a=*d d++ *d=a\n";
  hcomp_ << "  d= " << first << " *d=0\nendif\n";
  count_ = end;
}

void ModelBuilder::add_mix(const Numbers& numbers) {
  // Inputs start at component 0 and number `count_`, which takes in every component so far.
  comp_ << count_ << " mix " << numbers[0] << " 0 " << count_ << " " << numbers[1] << " 255\n";
  finish_mixer(bounded(numbers[0]));
}

void ModelBuilder::add_mix2(const Numbers& numbers) {
  comp_ << count_ << " mix2 " << numbers[0] << " " << count_ - 1 << " " << count_ - 2 << " " << numbers[1] << " 255\n";
  finish_mixer(bounded(numbers[0]));
}

void ModelBuilder::add_sse(const Numbers& numbers) {
  comp_ << count_ << " sse " << numbers[0] << " " << count_ - 1 << " " << numbers[1] << " " << numbers[2] << "\n";
  finish_mixer(bounded(numbers[0]));
}

// The low 8 bits of a mixer's context are the current byte so far; the others come from the bytes before it.
void ModelBuilder::finish_mixer(int context_bits) {
  context_bits_ = 5 + 3 * context_bits / 4;
  // Up to 8 bits, the partial byte fills the context and H[i] can stay 0. For 19 bits, the newest
  // byte and the top 3 bits of the one before give 11, and the last shift leaves 8 low bits free
  // for the partial byte.
  if (context_bits > 8) {
    hcomp_ << "d= " << count_ << " *d=0 b=c a=0\n";
    for (; context_bits >= 16; context_bits -= 8) hcomp_ << "a<<= 8 a+=*b" << (context_bits > 16 ? " b++\n" : "\n");
    if (context_bits > 8) hcomp_ << "a<<= 8 a+=*b a>>= " << 16 - context_bits << "\n";
    hcomp_ << "a<<= 8 *d=a\n";
  }
  ++count_;
}

// The log2 sizes of the post-processor's H and M.
std::string post_processor_arrays(Transform transform) {
  if (transform == Transform::kNone) return "0 0 ";
  return transform == Transform::kBwt ? "$1+20 $1+20 " : "0 $1+20 ";
}

}  // namespace

std::string make_config(const Method& method) {
  if (method.stored) return "comp 0 0 0 0 0 hcomp end\n";
  ModelBuilder model(method.arguments);
  for (const ComponentRequest& request : method.components) model.add(request);
  // H needs 2^9 entries because the last-seen table reaches H[510]; M holds 2^16 bytes of history.
  return "comp 9 16 " + post_processor_arrays(method.arguments.transform()) + model.text() +
         post_processor_section(method.arguments);
}

}  // namespace engine
