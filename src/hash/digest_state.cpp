/*
 * Puts hash implementations with differing interfaces behind DigestState. make_digest_state() maps
 * a type number to an adapter, which starts its algorithm in its constructor or member
 * initializers, passes each piece to it in update(), and turns the result into text in finish().
 * An adapter owns its whole running state, so separate streams can be hashed side by side; the one
 * thing they share is the one-time processor detection for BLAKE3.
 */
#include "hash/digest_state.h"

#define XXH_STATIC_LINKING_ONLY  // for the layout of the states
#include <blake3.h>
#include <highwayhash/highwayhash.h>
#include <xxhash.h>

#include <array>
#include <cstdint>
#include <type_traits>

#include "engine/sha1.h"
#include "engine/sha256.h"
#include "foundation/numbers.h"
#include "hash/crc32.h"
#include "hash/digests/entropy.h"
#include "hash/digests/md5.h"
#include "hash/digests/nilsimsa.h"
#include "hash/digests/sha3.h"
#include "hash/digests/whirlpool.h"
#include "hash/digests/wyhash.h"
#include "hash/registry.h"

// Picks AVX2 or AVX-512 at run time. Only some builds of the library have it, hence the weak declaration.
extern "C" [[gnu::weak]] XXH_errorcode XXH3_128bits_update_dispatch(XXH3_state_t* state, const void* bytes,
                                                                    size_t count);

namespace {

// For hashers that produce their own text. kResult names the method that does so, hex_digest
// unless the class calls it something else, as EntropyMeter does with figure.
template <typename Hasher, auto kResult = &Hasher::hex_digest>
class OwnState final : public DigestState {
 public:
  void update(const void* bytes, size_t count) override { hasher_.update(bytes, count); }
  std::string finish() override { return (hasher_.*kResult)(); }

 private:
  Hasher hasher_;
};

// The engine's hashers take input through write() and return raw digest bytes, so the hex text is
// made here.
template <typename Sha>
class ShaState final : public DigestState {
 public:
  void update(const void* bytes, size_t count) override { sha_.write(bytes, count); }
  std::string finish() override { return format_hex_bytes(sha_.result()); }

 private:
  Sha sha_;
};

template <HashType kType>
class CrcState final : public DigestState {
 public:
  void update(const void* bytes, size_t count) override {
    // The two functions take the running value in different positions. Both undo and redo the
    // final inversion, so crc_ is a complete CRC after each piece and an empty piece leaves it
    // unchanged.
    crc_ = kType == kHashCrc32 ? crc32_update(bytes, count, crc_) : crc32c_update(crc_, bytes, count);
  }
  std::string finish() override { return format_hex32(crc_); }

 private:
  uint32_t crc_ = 0;
};

class Xxh64State final : public DigestState {
 public:
  // The seed is part of the hash: any value other than 0 would give different digests for the same
  // data.
  Xxh64State() { XXH64_reset(&state_, 0); }
  void update(const void* bytes, size_t count) override { XXH64_update(&state_, bytes, count); }
  std::string finish() override { return format_hex64(XXH64_digest(&state_)); }

 private:
  XXH64_state_t state_;
};

class Xxh3State final : public DigestState {
 public:
  Xxh3State() { XXH3_128bits_reset(&state_); }
  // A weak function that was not linked in has a null address, so the test falls back to the
  // library's ordinary update.
  void update(const void* bytes, size_t count) override {
    (XXH3_128bits_update_dispatch ? XXH3_128bits_update_dispatch : XXH3_128bits_update)(&state_, bytes, count);
  }
  std::string finish() override {
    const XXH128_hash_t digest = XXH3_128bits_digest(&state_);
    return format_hex128(digest.high64, digest.low64);
  }

 private:
  XXH3_state_t state_{};
};

class Blake3State final : public DigestState {
 public:
  Blake3State() {
    // A static local is initialized once, and other threads that arrive meanwhile wait for it. The
    // first state to be constructed therefore does the detection before any state hashes data.
    [[maybe_unused]] static const bool detected = detect_processor();
    // Also needed after detection, which has used this same state for its trial hash.
    blake3_hasher_init(&state_);
  }
  void update(const void* bytes, size_t count) override { blake3_hasher_update(&state_, bytes, count); }
  std::string finish() override {
    std::array<uint8_t, BLAKE3_OUT_LEN> digest;
    blake3_hasher_finalize(&state_, digest.data(), digest.size());
    return format_hex_bytes(digest);
  }

 private:
  // The library's first hash stores the processor's features without a lock, so no two threads may race to it.
  bool detect_processor() {
    uint8_t byte;
    blake3_hasher_init(&state_);
    // Initializing alone compresses nothing; asking for one byte of output forces a compression,
    // and with it the detection.
    blake3_hasher_finalize(&state_, &byte, 1);
    return true;
  }

  blake3_hasher state_;
};

// Digests in archives depend on this key: it can never change.
alignas(32) constexpr highwayhash::HHKey kHighwayKey = {0x0706050403020100, 0x0F0E0D0C0B0A0908, 0x1716151413121110,
                                                        0x1F1E1D1C1B1A1918};

// Result sets the digest's width: HHResult64 is a single 64-bit word, the two larger types are
// arrays of two and four words.
template <typename Result>
class HighwayState final : public DigestState {
 public:
  void update(const void* bytes, size_t count) override {
    // An empty piece adds nothing to the hash, and its pointer, which may be null, stays out of
    // Append.
    if (count > 0) state_.Append(static_cast<const char*>(bytes), count);
  }
  // One word is printed as a number, several as they lie in memory.
  std::string finish() override {
    Result result;
    state_.Finalize(&result);
    if constexpr (std::is_array_v<Result>) {
      // Result is an array here, so sizeof covers all 16 or 32 bytes. On a little-endian machine
      // the word 0x0102030405060708 contributes its bytes from 08 up to 01.
      return format_hex_bytes({reinterpret_cast<const uint8_t*>(result), sizeof result});
    } else {
      return format_hex64(result);
    }
  }

 private:
  highwayhash::HighwayHashCatT<HH_TARGET> state_{kHighwayKey};
};

}  // namespace

// Type numbers that share a return get the same algorithm and so equal digests for equal input.
// Callers must check for null before using the result.
std::unique_ptr<DigestState> make_digest_state(int number) {
  switch (number) {
    case kHashCrc32:
      return std::make_unique<CrcState<kHashCrc32>>();
    case kHashCrc32C:
      return std::make_unique<CrcState<kHashCrc32C>>();
    case kHashXxh64:
    case kHashXxh64B:
      return std::make_unique<Xxh64State>();
    case kHashXxh3:
    case kHashXxh3B:
      return std::make_unique<Xxh3State>();
    case kHashSha1:
    case kHashSha1B:
      return std::make_unique<ShaState<engine::SHA1>>();
    case kHashSha256:
    case kHashSha256B:
      return std::make_unique<ShaState<engine::SHA256>>();
    case kHashBlake3:
    case kHashBlake3B:
      return std::make_unique<Blake3State>();
    case kHashSha3:
    case kHashSha3B:
      return std::make_unique<OwnState<Sha3Hasher>>();
    case kHashMd5:
    case kHashMd5B:
      return std::make_unique<OwnState<Md5Hasher>>();
    case kHashWhirlpool:
      return std::make_unique<OwnState<WhirlpoolHasher>>();
    case kHashHighway64:
      return std::make_unique<HighwayState<highwayhash::HHResult64>>();
    case kHashHighway128:
      return std::make_unique<HighwayState<highwayhash::HHResult128>>();
    case kHashHighway256:
      return std::make_unique<HighwayState<highwayhash::HHResult256>>();
    case kHashWyhash:
      return std::make_unique<OwnState<WyHasher>>();
    case kHashNilsimsa:
      return std::make_unique<OwnState<NilsimsaHasher>>();
    case kHashEntropy:
      return std::make_unique<OwnState<EntropyMeter, &EntropyMeter::figure>>();
    default:
      return nullptr;
  }
}
