#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/expected.h"

namespace tarvo::updates {

// A date-time as written, in the offset it was written with.
struct DateTime {
  int year = 0;
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
  std::uint32_t nanosecond = 0;
  int offset_seconds = 0;  // east of UTC positive
};

[[nodiscard]] Expected<DateTime> parse_rfc3339(std::string_view text);

// "2025-12-31 23:59:59.25 +03:00:00": no conversion to UTC or local time.
[[nodiscard]] std::string display_date(const DateTime& value);

}  // namespace tarvo::updates
