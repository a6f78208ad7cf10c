#pragma once

#include <string_view>

// A ZPAQ block:
//
//   [locator tag] "zPQ" level(1: modeled, 2: may be stored) type(1) header segment... 255
//   segment: 1 name 0 comment 0 0 data 0 0 0 0 (253 SHA-1 | 254)
//
// The header is described in model_header.h, the coding of the data in encoder.h. Once decoded, the data of a block's
// first segment starts with a selector: 0, or 1 followed by a little-endian 16-bit length and the PCOMP program
// through which all the block's data must pass. The model keeps learning from one segment to the next.
namespace engine::block_format {

inline constexpr std::string_view kLocatorTag = "\x37\x6B\x53\x74\xA0\x31\x83\xD3\x8C\xB2\x28\xB0\xD3";
inline constexpr std::string_view kBlockMarker = "zPQ";
inline constexpr int kLevelModeled = 1;
inline constexpr int kLevelStored = 2;
inline constexpr int kTypeZpaql = 1;

inline constexpr int kSegmentStart = 1;
inline constexpr int kSegmentEndWithSha1 = 253;
inline constexpr int kSegmentEndPlain = 254;
inline constexpr int kBlockEnd = 255;

inline constexpr int kSelectPassThrough = 0;
inline constexpr int kSelectProgram = 1;

}  // namespace engine::block_format
