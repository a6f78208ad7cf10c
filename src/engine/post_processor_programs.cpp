#include "engine/post_processor_programs.h"

#include <string_view>

#include "engine/config_compiler.h"
#include "engine/config_text.h"

namespace engine {
namespace {

constexpr std::string_view kInverseE8e9 = R"(
    (output the D bytes in M, undoing E8E9)
    b=0 do a=b a<d if
      a=*b out a&= 254 a== 232 if
        a=b a+= 4 a<d if
          c=a a=*c a++ a&= 254 a== 0 if
            c-- a=*c a<<= 8 c-- a+=*c a<<= 8 c-- a+=*c a-=b
            *c=a a>>= 8 c++ *c=a a>>= 8 c++ *c=a
          endif
        endif
      endif
      b++
    forever endif
)";

// With E8E9 an LZ77 decoder holds its output back until the end, because matches copy the transformed bytes.
std::string_view output_at_once(const MethodArguments& arguments) { return arguments.uses_e8e9() ? "" : " out"; }

// Copies from M[C] to M[B] until B reaches D.
std::string copy_match(const MethodArguments& arguments) {
  return "do a=*c *b=a" + std::string(output_at_once(arguments)) + " b++ c++ a=b a<d while\n";
}

// Reads the pairs 1,x of a length into R2 and stops in front of the 0 behind them, once `bits_needed` bits are there.
std::string read_length_pairs(int bits_needed) {
  return "do a=d a< " + std::to_string(bits_needed) + R"( if halt endif
      a=c a&= 1 a> 0 if
        a=c a>>= 1 c=a a&= 1 b=r 2 a+=b a+=b r=a 2
        a=c a>>= 1 c=a d-- d--
    forever endif
)";
}

// The bit codes of lz_codes.h.
//   C, D  the bits not yet used, and their number    R1  the state, which A carries from each stage to the next
//   R2    the length                                 R3  the number of high offset bits
//   R4    the size of the output in M                R5  the low offset bits
// Literals are the most frequent input, so their stage comes first.
std::string bit_code_decoder(const MethodArguments& arguments) {
  const int low_bits = arguments.offset_low_bits();
  const int low_mask = (1 << low_bits) - 1;
  ConfigText text;
  text << "pcomp lazy2 3 ;\n  a> 255 if\n";
  if (arguments.uses_e8e9()) text << "    d=r 4" << kInverseE8e9;
  text << R"(    a=0 b=0 c=0 d=0 r=a 1 r=a 2 r=a 3 r=a 4 halt
  endif
  a<<=d a+=c c=a a=d a+= 8 d=a
  a=r 1
  do
  a== 4 if (a literal)
    a=d a< 8 if halt endif
    a-= 8 d=a b=r 4 a=c *b=a)"
       << output_at_once(arguments) << R"( a>>= 8 c=a a=b a++ r=a 4
    a=r 2 a-- r=a 2 a> 0 if halt endif
    r=a 1 halt
  endif
  a== 0 if (a new code)
    a++ r=a 2
    a=c a&= 3 a> 0 if
      a-- a<<= 3 b=a a=c a>>= 2 a&= 7 a+=b r=a 3
      a=c a>>= 5 c=a a=d a-= 5 d=a a= 1
    else
      a=c a>>= 2 c=a d-- d-- a= 3
    endif
    r=a 1
  endif
  a== 1 if (a match's length)
    )" << read_length_pairs(3)
       << R"(    a=r 2 a<<= 2 b=a a=c a>>= 1 a&= 3 a+=b r=a 2
    a=c a>>= 3 c=a d-- d-- d--
)";
  if (low_bits > 0) {
    text << "    a= 5 r=a 1\n  endif\n  a== 5 if (its low offset bits)\n"
         << "    a=d a< " << low_bits << " if halt endif\n"
         << "    a-= " << low_bits << " d=a a=c a&= " << low_mask << " r=a 5 a=c a>>= " << low_bits << " c=a\n";
  }
  text << R"(    a= 2 r=a 1
  endif
  a== 2 if (its high offset bits)
    b=r 3 a=d a<b if halt endif
    a-=b r=a 7 a=c a>>=b r=a 6
    a-- a<<=b d=a a=c a-=d (the B low bits of C, plus 2^B)
)";
  if (low_bits > 0) text << "    a<<= " << low_bits << " d=r 5 a+=d a-= " << low_mask << "\n";
  text << "    d=a b=r 4 a=b a-=d c=a a=r 2 a+=b d=a r=a 4\n    " << copy_match(arguments)
       << R"(    c=r 6 d=r 7 a=0 r=a 1 halt
  endif
  (state 3: the length of a run of literals)
    )" << read_length_pairs(2)
       << R"(    a=c a>>= 1 c=a d-- a= 4 r=a 1
  forever
  halt
end
)";
  return text.str();
}

// The byte codes of lz_codes.h.
//   B   the size of the output in M    D   0 before a code, 1 among literals, else 1 + the offset bytes to come
//   R1  the length                     R2  the offset so far
std::string byte_code_decoder(const MethodArguments& arguments) {
  ConfigText text;
  text << "pcomp lzpre c ;\n  a> 255 if\n";
  if (arguments.uses_e8e9()) text << "    d=b" << kInverseE8e9;
  text << R"(    b=0 c=0 d=0 a=0 r=a 1 r=a 2 halt
  endif
  c=a a=d
  a== 1 if (a literal)
    a=c *b=a)"
       << output_at_once(arguments) << R"( b++
    a=r 1 a-- r=a 1 a== 0 if d=0 endif
    halt
  endif
  a== 0 if (a new code)
    r=a 2 a=c a>>= 6 a++ d=a
    a== 1 if a+=c else d++ a=c a&= 63 a+= $3 endif
    r=a 1 halt
  endif
  a=r 2 a<<= 8 a|=c r=a 2
  d-- a=d a== 1 if (the offset is complete)
    a=r 2 a! a+=b c=a a=r 1 a+=b d=a
    )" << copy_match(arguments)
       << "    d=0\n  endif\n  halt\nend\n";
  return text.str();
}

// Collects the layout of bwt.h in M, then links each of its positions to the one that holds the next byte of the text.
//   R1  the index of the placeholder    R2  the size without the index    H[~x]  the next free row for byte x
constexpr std::string_view kLinkBwtRows = R"(pcomp bwtrle c ;
  a> 255 ifnot *b=a b++ halt endif
  b-- a=*b a<<= 8 b-- a+=*b a<<= 8 b-- a+=*b a<<= 8 b-- a+=*b
  c=a r=a 1 a=b r=a 2
  (count the bytes)
  do b-- a=*b a++ a&= 255 a! d=a *d++ a=b a> 0 while
  (sum the counts; row 0 belongs to the end of the text)
  d=0 d! *d=0 b++
  do a=b a+=*d *d=a b=a d-- a=d a! a> 255 until
  (link)
  b=0 do
    a=b a==c ifnot a=*b a! d=a a=*d *d++ d=a *d=b endif
    b++ a=r 2 a>b
  while
)";

// Where positions leave 8 bits free, a link and its byte share a word: one cache miss for each byte instead of two.
constexpr std::string_view kPackBwtRows = "  b=0 do d=b a=*d a<<= 8 a+=*b *d=a b++ a=r 2 a>b while\n";

// R4 holds the last four bytes, newest on top, and R5 the byte that has just left them; C counts.
constexpr std::string_view kWalkUndoingE8e9 = R"(  d=c c=0
  do a=d a> 0 if
    d=*d b=d
    a=r 4 r=a 5 a>>= 8 r=a 4 a=*b a<<= 24 b=r 4 a+=b r=a 4
    a=c a> 3 if
      a=r 5 out a&= 254 a== 232 if
        a=r 4 a>>= 24 a++ a&= 254 a== 0 if
          a=r 4 a>>= 24 a<<= 24 b=a
          a=r 4 a-=c a+= 4 a<<= 8 a>>= 8 a|=b r=a 4
        endif
      endif
    endif
    c++
  forever endif
  b=r 4
)";

// Outputs what a window of four bytes in B still holds after C bytes.
constexpr std::string_view kFlushWindow = R"(    a=c a> 4 if
      c= 4
    else
      a! a+= 5 a<<= 3 d=a a=b a>>=d b=a
    endif
    do a=c a> 0 if
      a=b out a>>= 8 b=a c--
    forever endif
)";

std::string bwt_decoder(const MethodArguments& arguments) {
  const bool packed = arguments.block_bits() <= 24;
  ConfigText text;
  text << kLinkBwtRows;
  if (packed && arguments.uses_e8e9()) {
    text << kPackBwtRows << "  d=c b=0 do a=d a> 0 if a=*d a>>= 8 d=a *b=*d b++ forever endif\n  d=b" << kInverseE8e9;
  } else if (packed) {
    text << kPackBwtRows << "  d=c do a=d a> 0 if a=*d a>>= 8 d=a a=*d out forever endif\n";
  } else if (arguments.uses_e8e9()) {
    text << kWalkUndoingE8e9 << kFlushWindow;
  } else {
    text << "  d=c do a=d a> 0 if d=*d b=d a=*b out forever endif\n";
  }
  text << "  halt\nend\n";
  return text.str();
}

// E8E9 alone. B holds the last four bytes, newest on top, and M's single byte the one that has just left; C counts.
std::string e8e9_decoder() {
  return "pcomp e8e9 d ;\n  a> 255 if\n" + std::string(kFlushWindow) + R"(  else
    *b=b a<<= 24 d=a a=b a>>= 8 a+=d b=a c++
    a=c a> 4 if
      a=*b out
      a&= 254 a== 232 if
        a=b a>>= 24 a++ a&= 254 a== 0 if
          a=b a>>= 24 a<<= 24 d=a
          a=b a-=c a+= 5
          a<<= 8 a>>= 8 a|=d b=a
        endif
      endif
    endif
  endif
  halt
end
)";
}

}  // namespace

std::string post_processor_section(const MethodArguments& arguments) {
  switch (arguments.transform()) {
    case Transform::kLz77Bits:
      return bit_code_decoder(arguments);
    case Transform::kLz77Bytes:
      return byte_code_decoder(arguments);
    case Transform::kBwt:
      return bwt_decoder(arguments);
    case Transform::kNone:
      break;
  }
  return arguments.uses_e8e9() ? e8e9_decoder() : "end\n";
}

size_t post_processor_size(const MethodArguments& arguments) {
  return compile_config("comp 0 0 0 0 0 hcomp " + post_processor_section(arguments), arguments.values).pcomp.size();
}

}  // namespace engine
