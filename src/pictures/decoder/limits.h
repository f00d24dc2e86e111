#pragma once

#include <cstdint>

#include "platform/expected.h"

namespace tarvo::pictures {

// What one decode may spend, set by the decoder on itself before it reads a byte of a picture. Past the memory
// limit an allocation fails (libvips then gives up on the picture); past the CPU time the kernel ends the
// process.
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
// address space the memory limit counts. Once, at the decoder's start.
[[nodiscard]] Expected<void> restrict_this_decoder();

// Applies the memory limits to this process, and the CPU limit from now on (limit_cpu_from_now).
[[nodiscard]] Expected<void> limit_this_process(const DecoderLimits& limits);

// Sets the soft CPU limit `seconds` past the CPU time this process has spent so far: the kernel ends it with
// SIGXCPU when one picture spends more. The hard limit is left open, so that the next picture's can be set.
[[nodiscard]] Expected<void> limit_cpu_from_now(unsigned seconds);

}  // namespace tarvo::pictures
