/*
 * Parses an RFC 3339 date-time and prints one back in its own offset. parse_rfc3339 moves one
 * Reader over the text from left to right, taking the date, time, fraction and offset, and then
 * makes sure that the text is used up. Only after that are the date and time ranges checked, since
 * the valid days depend on both year and month. display_date formats the fields as they are.
 */
#include "src/updates/rfc3339.h"

#include <cstdio>
#include <cstdlib>

namespace tarvo::updates {

namespace {

// A cursor over text that must outlive it; a read that fails leaves the position where it was.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  Expected<int> digits(std::size_t count, const char* component) {
    if (pos_ + count > text_.size())
      return failure(std::string("the '") + component + "' component could not be parsed");
    int value = 0;
    for (std::size_t i = 0; i < count; ++i) {
      const char c = text_[pos_ + i];
      if (c < '0' || c > '9') return failure(std::string("the '") + component + "' component could not be parsed");
      value = value * 10 + (c - '0');
    }
    pos_ += count;
    return value;
  }
  // `b` is an optional second spelling. When it is '\0' it is not compared, so a NUL in the text
  // cannot match it.
  bool literal(char a, char b = '\0') {
    if (pos_ < text_.size() && (text_[pos_] == a || (b && text_[pos_] == b))) {
      ++pos_;
      return true;
    }
    return false;
  }
  [[nodiscard]] bool at_end() const { return pos_ == text_.size(); }
  [[nodiscard]] char peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

// 2024 and 2000 are leap years, 1900 is not.
bool leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }
// `month` indexes the table and must be 1 to 12; the parser checks it before calling.
int days_in(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && leap(year) ? 29 : kDays[month - 1];
}

std::unexpected<std::string> out_of_range(const char* component) {
  return failure(std::string("the '") + component + "' component is out of range");
}

}  // namespace

Expected<DateTime> parse_rfc3339(std::string_view text) {
  Reader r(text);
  DateTime out;
  const auto field = [&](int& into, std::size_t count, const char* name) -> Expected<void> {
    auto v = r.digits(count, name);
    if (!v) return std::unexpected(v.error());
    into = *v;
    return {};
  };
  const auto separator = [&](char a, char b, const char* what) -> Expected<void> {
    if (!r.literal(a, b)) return failure(std::string("a character literal was not valid (expected ") + what + ")");
    return {};
  };
  // The braces run every step, left to right, before the loop looks at the first result, so their
  // order is the format itself. After a failed step the later ones still run, but the loop reports
  // the first failure.
  for (Expected<void> s :
       {field(out.year, 4, "year"), separator('-', 0, "'-'"), field(out.month, 2, "month"), separator('-', 0, "'-'"),
        field(out.day, 2, "day"), separator('T', 't', "'T'"), field(out.hour, 2, "hour"), separator(':', 0, "':'"),
        field(out.minute, 2, "minute"), separator(':', 0, "':'"), field(out.second, 2, "second")}) {
    if (!s) return std::unexpected(s.error());
  }
  if (r.literal('.')) {
    int count = 0;
    std::uint32_t nanos = 0;
    while (r.peek() >= '0' && r.peek() <= '9') {
      const int d = r.peek() - '0';
      r.literal(r.peek());
      // Digits past the ninth are below a nanosecond and dropped.
      if (count < 9) nanos = nanos * 10 + static_cast<std::uint32_t>(d);
      ++count;
    }
    if (count == 0) return failure("the 'subsecond' component could not be parsed");
    // Scales to nine digits: ".25" is 25 after two digits, and seven more factors of ten make
    // 250000000.
    for (int i = count; i < 9; ++i) nanos *= 10;
    out.nanosecond = nanos;
  }
  if (r.literal('Z', 'z')) {
    out.offset_seconds = 0;
  } else {
    // Read before literal() moves past it, as the sign is needed for the total below.
    const char sign = r.peek();
    if (!r.literal('+', '-')) return failure("the 'offset hour' component could not be parsed");
    int oh = 0;
    int om = 0;
    if (Expected<void> s = field(oh, 2, "offset hour"); !s) return std::unexpected(s.error());
    if (Expected<void> s = separator(':', 0, "':'"); !s) return std::unexpected(s.error());
    if (Expected<void> s = field(om, 2, "offset minute"); !s) return std::unexpected(s.error());
    if (oh > 23) return out_of_range("offset hour");
    if (om > 59) return out_of_range("offset minute");
    // For "-05:30" this is -(5 * 3600 + 30 * 60) = -19800.
    out.offset_seconds = (sign == '-' ? -1 : 1) * (oh * 3600 + om * 60);
  }
  if (!r.at_end()) return failure("unexpected trailing characters; the end of input was expected");
  if (out.month < 1 || out.month > 12) return out_of_range("month");
  if (out.day < 1 || out.day > days_in(out.year, out.month)) return out_of_range("day");
  if (out.hour > 23) return out_of_range("hour");
  if (out.minute > 59) return out_of_range("minute");
  // A leap second is read as the last moment of its minute.
  if (out.second == 60) {
    out.second = 59;
    out.nanosecond = 999'999'999;
  }
  if (out.second > 59) return out_of_range("second");
  return out;
}

std::string display_date(const DateTime& v) {
  char fraction[16];
  // Leading zeros hold the place value: 5000000 becomes "005000000" and then "005". The loop below
  // leaves a single "0" for no fraction.
  std::snprintf(fraction, sizeof fraction, "%09u", v.nanosecond);
  std::string frac(fraction);
  while (frac.size() > 1 && frac.back() == '0') frac.pop_back();
  // The sign is printed on its own, so the parts come from the absolute value: -19800 gives
  // "-05:30:00".
  const int offset = std::abs(v.offset_seconds);
  char buf[96];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %d:%02d:%02d.%s %c%02d:%02d:%02d", v.year, v.month, v.day, v.hour,
                v.minute, v.second, frac.c_str(), v.offset_seconds < 0 ? '-' : '+', offset / 3600, (offset / 60) % 60,
                offset % 60);
  return buf;
}

}  // namespace tarvo::updates
