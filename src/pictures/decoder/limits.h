#pragma once

#include <cstdint>

#include "platform/expected.h"

namespace tarvo::pictures {

// What one decode may spend, set by the decoder on itself before it reads a byte of the picture. Past the
// memory limit an allocation fails (libvips then gives up on the picture); past the CPU time the kernel
// ends the process.
struct DecoderLimits {
  std::uint64_t memory_bytes = 0;  // data: heap and private mappings, thread stacks included
  unsigned cpu_seconds = 0;
};

// Address space on top of the memory limit, for what is mapped but not written: the libraries' code and
// the reservations of threads and allocators. Measured: a started decoder maps some 190 MB this way.
inline constexpr std::uint64_t kAddressHeadroom = 512ULL * 1024 * 1024;

// Applies the limits to this process, and makes it one that ends with the host, gains no privileges and dumps
// no core.
[[nodiscard]] Expected<void> limit_this_process(const DecoderLimits& limits);

}  // namespace tarvo::pictures
