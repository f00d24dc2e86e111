#pragma once

#include "platform/expected.h"

namespace tarvo::pictures {

// The decoder's system-call filters, set once its libraries are loaded; a call outside one ends the
// process at once (SIGSYS). Neither lets a file be opened, a socket made or a program run.
class DecoderSeal {
 public:
  // Both filters are built here, before any is in force: building one takes calls that the first forbids.
  [[nodiscard]] static Expected<DecoderSeal> prepare();
  DecoderSeal(DecoderSeal&& other) noexcept;
  DecoderSeal& operator=(DecoderSeal&&) = delete;
  ~DecoderSeal();

  // The decoder's own: its socket to the host, forking a child per picture, waiting for it.
  [[nodiscard]] Expected<void> seal_decoder();
  // A picture's child, on top of the decoder's: reading and writing the descriptors it holds, memory,
  // threads, clocks and its end; no new process and no more descriptors.
  [[nodiscard]] Expected<void> seal_picture();

 private:
  DecoderSeal(void* decoder, void* picture) : decoder_(decoder), picture_(picture) {}
  void* decoder_;
  void* picture_;
};

}  // namespace tarvo::pictures
