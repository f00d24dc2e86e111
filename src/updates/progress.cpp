/*
 * Turns byte counts into the JSON record of a download's progress. progress_payload combines the
 * counts with the share from download_percent, and passes that float through format_percent so
 * that the JSON number shows its short text rather than its digits as a double.
 */
#include "src/updates/progress.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace tarvo::updates {

std::optional<std::uint64_t> parse_content_length(std::string_view value) {
  if (!value.empty() && value.front() == '+') value.remove_prefix(1);
  if (value.empty()) return std::nullopt;
  std::uint64_t out = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, so nothing wraps: after 1844674407370955161 a digit 5 still fits
    // and gives the 64-bit maximum, while a 6 is refused.
    if (out > (UINT64_MAX - digit) / 10) return std::nullopt;
    out = out * 10 + digit;
  }
  return out;
}

std::optional<float> download_percent(std::uint64_t downloaded, std::optional<std::uint64_t> total) {
  if (!total || *total == 0) return std::nullopt;
  // Dividing before scaling decides the rounding: 1 of 3 gives 33.333336, where scaling first
  // would give 33.333332.
  const float share = static_cast<float>(downloaded) / static_cast<float>(*total);
  const float percent = share * 100.0F;
  return std::min(percent, 100.0F);
}

std::string format_percent(float percent) {
  char buf[64];
  // Fixed notation keeps tiny shares readable ("0.00001", not "1e-05").
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, percent, std::chars_format::fixed);
  std::string text(buf, ec == std::errc() ? end : buf);
  // A whole number comes out without a point: "100" becomes "100.0".
  if (text.find('.') == std::string::npos) text += ".0";
  return text;
}

OrderedJson progress_payload(std::uint64_t downloaded, std::optional<std::uint64_t> total) {
  OrderedJson out = OrderedJson::object();
  out["downloaded"] = downloaded;
  out["total"] = total ? OrderedJson(*total) : OrderedJson(nullptr);
  const auto percent = download_percent(downloaded, total);
  if (percent && std::isfinite(*percent)) {
    // The JSON writer prints doubles; the double nearest the float's own shortest text prints
    // as that text again.
    out["percent"] = std::strtod(format_percent(*percent).c_str(), nullptr);
  } else {
    out["percent"] = nullptr;
  }
  return out;
}

}  // namespace tarvo::updates
