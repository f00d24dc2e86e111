#pragma once

// The pitch of a tone as the test build hears it on a remote track: the window tests tell who is
// heard by the pitch each tone participant sends. The media fake loops one second of encoded tone,
// and where the loop meets itself the decoder brings a few milliseconds of ramp and a jump of phase;
// counting every swing of a second of sound reads that seam too (1920 Hz came out as 1900). Here
// each period is timed on its own and the periods the seam bent are left out, so the reading is
// right to about a hertz however the second falls on the loop.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace tarvo::platform::media {

class TonePitch {
 public:
  // Mono signed 16-bit samples at `rate` per second; a reading comes with each second of sound.
  explicit TonePitch(int rate) : rate_(rate) {}

  // Takes one buffer. False when it was near silence (not counted: a track that stopped sending
  // brings none, and a quiet stretch is no part of any tone).
  bool take(const std::int16_t* samples, std::size_t count);
  // The pitch of the last full second of sound, in hertz, once a second is complete; then it
  // starts over. None while the second is still filling, or when it held no steady tone.
  std::optional<double> reading();

 private:
  int rate_;
  std::int64_t position_ = 0;  // samples of sound taken so far, across buffers
  std::int64_t counted_ = 0;   // of them, in the second being read
  int side_ = 0;               // -1 below the band around silence, 1 above, 0 not yet past it
  std::int16_t previous_ = 0;
  std::optional<double> last_rise_;  // where the wave last rose through the band, in samples
  std::vector<double> periods_;      // between rises in this second
};

}  // namespace tarvo::platform::media
