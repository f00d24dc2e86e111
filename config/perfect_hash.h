#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace tarvo::config {

// The three numbers one path hashes to; the table lookup and the build-time table search both
// work from them, so a table generated at build time is found the same way at run time.
struct PathHash {
  std::uint32_t g;
  std::uint32_t f1;
  std::uint32_t f2;
};

struct Displacement {
  std::uint32_t first;
  std::uint32_t second;
};

struct SipHash128 {
  std::uint64_t h1;
  std::uint64_t h2;
};

// SipHash-1-3 with the 128-bit output, over exactly `bytes`.
[[nodiscard]] SipHash128 siphash13_128(std::uint64_t k0, std::uint64_t k1, std::string_view bytes);

[[nodiscard]] PathHash hash_path(std::uint64_t key, std::string_view path);

// The slot a hash lands in; `entries` must not be 0 and `displacements` not empty.
[[nodiscard]] std::uint32_t slot_of(const PathHash& hash, std::span<const Displacement> displacements,
                                    std::size_t entries);

// The slot `path` would occupy, or none for a table without displacements or entries. The
// caller still compares the entry's path: a miss also lands in some slot.
[[nodiscard]] bool candidate_slot(std::uint64_t key, std::span<const Displacement> displacements, std::size_t entries,
                                  std::string_view path, std::size_t& slot);

}  // namespace tarvo::config
