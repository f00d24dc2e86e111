/*
 * Finds the one table slot a path could occupy, without probing. The path is hashed with keyed
 * SipHash-1-3, the 128-bit result is cut into three 32-bit numbers, one of them picks a
 * displacement pair, and the other two are mixed with that pair to give the slot. Any change to
 * the hash or the mixing moves paths to other slots, so existing tables would have to be generated
 * again.
 */
#include "config/perfect_hash.h"

namespace tarvo::config {

namespace {

// Needs b between 1 and 63, since shifting a 64-bit value by 64 is undefined.
constexpr std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

struct SipState {
  std::uint64_t v0, v1, v2, v3;

  void round() {
    v0 += v1;
    v1 = rotl(v1, 13);
    v1 ^= v0;
    v0 = rotl(v0, 32);
    v2 += v3;
    v3 = rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = rotl(v1, 17);
    v1 ^= v2;
    v2 = rotl(v2, 32);
  }

  void compress(std::uint64_t m) {
    v3 ^= m;
    round();
    v0 ^= m;
  }

  [[nodiscard]] std::uint64_t fold() const { return v0 ^ v1 ^ v2 ^ v3; }
};

// Reads n bytes, at most 8, lowest byte first whatever the host's byte order; n of 0 gives 0.
std::uint64_t load_le(const unsigned char* p, std::size_t n) {
  std::uint64_t m = 0;
  for (std::size_t i = 0; i < n; ++i) m |= static_cast<std::uint64_t>(p[i]) << (8 * i);
  return m;
}

}  // namespace

SipHash128 siphash13_128(std::uint64_t k0, std::uint64_t k1, std::string_view bytes) {
  SipState s{k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL, k0 ^ 0x6c7967656e657261ULL,
             k1 ^ 0x7465646279746573ULL};
  s.v1 ^= 0xee;  // the 128-bit variant starts from a different state than the 64-bit one

  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  const std::size_t whole = n - n % 8;
  for (std::size_t i = 0; i < whole; i += 8) s.compress(load_le(p + i, 8));

  // The top byte carries the length modulo 256 and the lower seven hold the 0 to 7 leftover bytes.
  // This word is compressed even when nothing is left over: 8 bytes of input give one full word,
  // then 8 << 56.
  const std::uint64_t last = (static_cast<std::uint64_t>(n & 0xff) << 56) | load_le(p + whole, n - whole);
  s.compress(last);

  s.v2 ^= 0xee;
  for (int i = 0; i < 3; ++i) s.round();
  const std::uint64_t h1 = s.fold();
  // The second half continues from the state that produced h1, so the two halves must be computed
  // in this order.
  s.v1 ^= 0xdd;
  for (int i = 0; i < 3; ++i) s.round();
  return {h1, s.fold()};
}

PathHash hash_path(std::uint64_t key, std::string_view path) {
  // The upper half of h2 is not used.
  const SipHash128 h = siphash13_128(0, key, path);
  return {static_cast<std::uint32_t>(h.h1 >> 32), static_cast<std::uint32_t>(h.h1), static_cast<std::uint32_t>(h.h2)};
}

std::uint32_t slot_of(const PathHash& hash, std::span<const Displacement> displacements, std::size_t entries) {
  // With 4 displacements and g = 10 this takes pair 2. If that pair is (3, 5), f1 = 4 and f2 = 1,
  // mixed is 5 + 4 * 3 + 1 = 18, which is slot 8 in a table of 10 entries.
  const Displacement& d = displacements[hash.g % static_cast<std::uint32_t>(displacements.size())];
  // Unsigned 32-bit arithmetic wraps, which is the modulo 2^32 the table was built with.
  const std::uint32_t mixed = d.second + hash.f1 * d.first + hash.f2;
  return mixed % static_cast<std::uint32_t>(entries);
}

bool candidate_slot(std::uint64_t key, std::span<const Displacement> displacements, std::size_t entries,
                    std::string_view path, std::size_t& slot) {
  if (displacements.empty() || entries == 0) return false;
  slot = slot_of(hash_path(key, path), displacements, entries);
  return true;
}

}  // namespace tarvo::config
