/*
 * Translates between numbers in a ZPAQL header or program and what a reader or parser needs: the
 * text of an opcode, and the name and encoded length of a component. All three functions are plain
 * lookups in constant tables indexed by the number itself, so the order of the entries is part of
 * the format. The opcode table has eight entries a row. From 64 on, wherever a row has names, the
 * row gives the operation and op & 7 the operand: 133 is 128 + 5, hence "a+=*c".
 */
#include "engine/bytecode.h"

#include <array>

namespace engine {
namespace {

// clang-format off
constexpr std::array<std::string_view, 256> kOpcodeNames = {
    "error",  "a++",    "a--",    "a!",     "a=0",    "",       "",       "a=r",
    "b<>a",   "b++",    "b--",    "b!",     "b=0",    "",       "",       "b=r",
    "c<>a",   "c++",    "c--",    "c!",     "c=0",    "",       "",       "c=r",
    "d<>a",   "d++",    "d--",    "d!",     "d=0",    "",       "",       "d=r",
    "*b<>a",  "*b++",   "*b--",   "*b!",    "*b=0",   "",       "",       "jt",
    "*c<>a",  "*c++",   "*c--",   "*c!",    "*c=0",   "",       "",       "jf",
    "*d<>a",  "*d++",   "*d--",   "*d!",    "*d=0",   "",       "",       "r=a",
    "halt",   "out",    "",       "hash",   "hashd",  "",       "",       "jmp",
    "a=a",    "a=b",    "a=c",    "a=d",    "a=*b",   "a=*c",   "a=*d",   "a=",
    "b=a",    "b=b",    "b=c",    "b=d",    "b=*b",   "b=*c",   "b=*d",   "b=",
    "c=a",    "c=b",    "c=c",    "c=d",    "c=*b",   "c=*c",   "c=*d",   "c=",
    "d=a",    "d=b",    "d=c",    "d=d",    "d=*b",   "d=*c",   "d=*d",   "d=",
    "*b=a",   "*b=b",   "*b=c",   "*b=d",   "*b=*b",  "*b=*c",  "*b=*d",  "*b=",
    "*c=a",   "*c=b",   "*c=c",   "*c=d",   "*c=*b",  "*c=*c",  "*c=*d",  "*c=",
    "*d=a",   "*d=b",   "*d=c",   "*d=d",   "*d=*b",  "*d=*c",  "*d=*d",  "*d=",
    "",       "",       "",       "",       "",       "",       "",       "",
    "a+=a",   "a+=b",   "a+=c",   "a+=d",   "a+=*b",  "a+=*c",  "a+=*d",  "a+=",
    "a-=a",   "a-=b",   "a-=c",   "a-=d",   "a-=*b",  "a-=*c",  "a-=*d",  "a-=",
    "a*=a",   "a*=b",   "a*=c",   "a*=d",   "a*=*b",  "a*=*c",  "a*=*d",  "a*=",
    "a/=a",   "a/=b",   "a/=c",   "a/=d",   "a/=*b",  "a/=*c",  "a/=*d",  "a/=",
    "a%=a",   "a%=b",   "a%=c",   "a%=d",   "a%=*b",  "a%=*c",  "a%=*d",  "a%=",
    "a&=a",   "a&=b",   "a&=c",   "a&=d",   "a&=*b",  "a&=*c",  "a&=*d",  "a&=",
    "a&~a",   "a&~b",   "a&~c",   "a&~d",   "a&~*b",  "a&~*c",  "a&~*d",  "a&~",
    "a|=a",   "a|=b",   "a|=c",   "a|=d",   "a|=*b",  "a|=*c",  "a|=*d",  "a|=",
    "a^=a",   "a^=b",   "a^=c",   "a^=d",   "a^=*b",  "a^=*c",  "a^=*d",  "a^=",
    "a<<=a",  "a<<=b",  "a<<=c",  "a<<=d",  "a<<=*b", "a<<=*c", "a<<=*d", "a<<=",
    "a>>=a",  "a>>=b",  "a>>=c",  "a>>=d",  "a>>=*b", "a>>=*c", "a>>=*d", "a>>=",
    "a==a",   "a==b",   "a==c",   "a==d",   "a==*b",  "a==*c",  "a==*d",  "a==",
    "a<a",    "a<b",    "a<c",    "a<d",    "a<*b",   "a<*c",   "a<*d",   "a<",
    "a>a",    "a>b",    "a>c",    "a>d",    "a>*b",   "a>*c",   "a>*d",   "a>",
    "",       "",       "",       "",       "",       "",       "",       "",
    "",       "",       "",       "",       "",       "",       "",       "lj",
};
// clang-format on

struct ComponentKind {
  std::string_view name;
  // In bytes, including the type byte: "sse" has four arguments and so a length of 5.
  int length = 0;
};

// The position is the component's type number, so "const" is 1 and "sse" is 9. Entry 0 only fills
// the place of a number that no component has.
constexpr std::array<ComponentKind, 10> kComponents = {{
    {},
    {"const", 2},
    {"cm", 3},
    {"icm", 2},
    {"match", 3},
    {"avg", 4},
    {"mix2", 6},
    {"mix", 6},
    {"isse", 3},
    {"sse", 5},
}};

}  // namespace

// A uint8_t cannot exceed the table's 256 entries, so no range check is needed.
std::string_view opcode_name(uint8_t op) { return kOpcodeNames[op]; }

// The view refers to a string literal and stays valid for the whole run.
std::string_view component_name(uint8_t type) { return type < kComponents.size() ? kComponents[type].name : ""; }

// Type 0 and types from 10 up give 0. Code that steps through a component list by this length must
// treat 0 as an error, or it would stay on the same byte.
int component_length(uint8_t type) { return type < kComponents.size() ? kComponents[type].length : 0; }

}  // namespace engine
