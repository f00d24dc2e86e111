#pragma once

#include <cstdint>

#include "platform/expected.h"

namespace tarvo::pictures {

// What one decode may spend, set by a picture's child on itself before it reads a byte of the picture. Past
// the memory limit an allocation fails (libvips then gives up on the picture); past the CPU time the kernel
// ends the process.
struct DecoderLimits {
  std::uint64_t memory_bytes = 0;  // data: heap and private mappings, thread stacks included
  unsigned cpu_seconds = 0;
};

// Address space on top of the memory limit, for what is mapped but not written: the libraries' code and
// the reservations of threads and allocators. Measured: a started decoder maps some 190 MB this way.
inline constexpr std::uint64_t kAddressHeadroom = 512ULL * 1024 * 1024;

// The most descriptors a decoder may hold: its socket, its two streams on /dev/null, and a picture's two pipes.
inline constexpr std::uint64_t kDecoderDescriptors = 8;

// Makes this process a decoder that ends with the host, gains no privileges, dumps no core, writes no file
// and holds few descriptors; and gives its allocator one arena, as each extra one reserves 64 MB of the
// address space a picture's limit counts. Once, at the decoder's start.
[[nodiscard]] Expected<void> restrict_this_decoder();

// Applies a picture's limits to this process (a child of the decoder, which ends with it). Its CPU time is
// its own, counted from its start.
[[nodiscard]] Expected<void> limit_this_process(const DecoderLimits& limits);

}  // namespace tarvo::pictures
