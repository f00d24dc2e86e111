#include "platform/media/tone_pitch.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

namespace tarvo::platform::media {

namespace {

// A buffer whose loudest sample stays under this is near silence.
constexpr int kAudiblePeak = 1000;
// The band around silence a swing must cross, so an encoded tone's small ripples near zero do not
// count; a rise is timed where the wave passes its upper edge.
constexpr int kBand = 500;
// A period further than this from the second's middle one was bent by a seam or a gap.
constexpr double kSteadyShare = 0.05;
// Fewer steady periods than this in a second is no tone.
constexpr std::size_t kFewestPeriods = 20;

}  // namespace

bool TonePitch::take(const std::int16_t* samples, std::size_t count) {
  int peak = 0;
  for (std::size_t i = 0; i < count; ++i) peak = std::max(peak, std::abs(static_cast<int>(samples[i])));
  if (peak <= kAudiblePeak) {
    // What came before the quiet stretch and what comes after it make no period together.
    last_rise_.reset();
    side_ = 0;
    return false;
  }
  for (std::size_t i = 0; i < count; ++i, ++position_) {
    const std::int16_t sample = samples[i];
    const int now = sample > kBand ? 1 : sample < -kBand ? -1 : 0;
    if (now == 1 && side_ == -1) {
      // Where between the last sample and this one the wave crossed the band's edge.
      const double step = static_cast<double>(sample) - previous_;
      const double within = step > 0 ? std::clamp((kBand - previous_) / step, 0.0, 1.0) : 1.0;
      const double rise = static_cast<double>(position_ - 1) + within;
      if (last_rise_) periods_.push_back(rise - *last_rise_);
      last_rise_ = rise;
    }
    if (now != 0) side_ = now;
    previous_ = sample;
  }
  counted_ += static_cast<std::int64_t>(count);
  return true;
}

std::optional<double> TonePitch::reading() {
  if (counted_ < rate_) return std::nullopt;
  counted_ = 0;
  auto periods = std::exchange(periods_, {});
  if (periods.size() < kFewestPeriods) return std::nullopt;
  auto middle = periods.begin() + static_cast<std::ptrdiff_t>(periods.size() / 2);
  std::nth_element(periods.begin(), middle, periods.end());
  const double median = *middle;
  double sum = 0;
  std::size_t steady = 0;
  for (const double period : periods) {
    if (std::abs(period - median) > median * kSteadyShare) continue;
    sum += period;
    ++steady;
  }
  if (steady < kFewestPeriods) return std::nullopt;
  return rate_ * static_cast<double>(steady) / sum;
}

}  // namespace tarvo::platform::media
