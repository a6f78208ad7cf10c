#pragma once

#include <string>

#include "engine/method.h"

namespace engine {

// The text of the method's model, for the configuration compiler, which gets the method's arguments along with it:
// array sizes, components, the HCOMP program that computes their contexts, and the PCOMP program that undoes the
// transform. The arguments have passed check_arguments; a component that comes out invalid is the compiler's to refuse.
//
// The component letters, with the defaults of their numbers. Other letters, and those with nothing to work on, are
// skipped.
//
//   c0,0,...             An ICM, or for N1 % 1000 > 0 a CM with count limit N1 % 1000 - 1, halved N1 / 1000 times.
//                        N2: 2..255 adds the position modulo N2 to the context; 1000 + x the distance to the last x.
//                        N3...: a mask for each byte of history, newest first; 256 + mask does so by the state of the
//                        LZ77 byte codes; 1000 + k skips k bytes.
//   i...                 One ISSE per number: N % 10 more bytes of context, halved N / 10 times.
//   a24,0,0              A MATCH: hash multiplier, halvings of its buffer, halvings of its index.
//   w1,65,26,223,20,0    An ICM and N1 - 1 ISSEs on words, whose letters x have (x & N4) - N2 below N3;
//                        hash multiplier N5, halved N6 times.
//   m8,24  t8,24         A MIX of all components, a MIX2 of the last two: context bits, learning rate.
//   s8,32,255            An SSE on the last component: context bits, first count, count limit.
std::string make_config(const Method& method);

}  // namespace engine
