/*
 * Parses, prints and orders semantic versions. parse_version cuts the text into core, pre-release
 * and build parts, then has number and identifiers check the pieces; the first failure ends the
 * parse and its text is passed up. compare_versions walks the same fields from most to least
 * significant and stops at the first difference. Nothing is kept between calls.
 */
#include "platform/semver.h"

#include <algorithm>

namespace tarvo::platform {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ident_char(char c) { return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-'; }
bool all_digits(std::string_view s) { return !s.empty() && std::all_of(s.begin(), s.end(), is_digit); }

// Takes digits only, so a sign or a space is refused, and "0" is accepted while "01" is not.
Expected<std::uint64_t> number(std::string_view part, std::string_view name) {
  if (part.empty()) return failure("empty string, expected a semver " + std::string(name) + " number");
  if (!all_digits(part))
    return failure("unexpected character in " + std::string(name) + " version number: `" + std::string(part) + "`");
  if (part.size() > 1 && part[0] == '0')
    return failure("invalid leading zero in " + std::string(name) + " version number");
  std::uint64_t value = 0;
  for (char c : part) {
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, as unsigned overflow would wrap silently. With value
    // 1844674407370955161, digit 5 still fits and gives 2^64 - 1, while digit 6 lowers the limit
    // to 1844674407370955160 and fails.
    if (value > (UINT64_MAX - digit) / 10)
      return failure("value of " + std::string(name) + " version number exceeds 2^64 - 1");
    value = value * 10 + digit;
  }
  return value;
}

// Splits at dots and checks each piece. Empty text counts as one empty identifier, so "1.2.3-" and
// "1.2.3-a..b" both fail.
Expected<std::vector<std::string>> identifiers(std::string_view text, bool pre) {
  const std::string what = pre ? "pre-release" : "build metadata";
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = text.find('.', start);
    const std::string_view id =
        text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (id.empty()) return failure("empty identifier segment in " + what);
    if (!std::all_of(id.begin(), id.end(), is_ident_char))
      return failure("unexpected character in " + what + " identifier `" + std::string(id) + "`");
    // Only pre-release numbers are held to this: "01" fails there but passes as build metadata,
    // and "0a" passes in both.
    if (pre && id.size() > 1 && id[0] == '0' && all_digits(id))
      return failure("invalid leading zero in pre-release identifier `" + std::string(id) + "`");
    out.emplace_back(id);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return out;
}

std::string joined(const std::vector<std::string>& ids) {
  std::string out;
  for (const auto& id : ids) {
    // Relies on the first identifier not being empty, which parse_version ensures; otherwise its
    // dot would be lost.
    if (!out.empty()) out += '.';
    out += id;
  }
  return out;
}

// Numbers of any length: fewer significant digits is smaller, then digit by digit.
int compare_numeric(std::string_view a, std::string_view b) {
  // A value of zero, however many zeros it is written with, becomes the empty string and so the
  // shortest.
  const auto strip = [](std::string_view s) {
    const std::size_t first = s.find_first_not_of('0');
    return first == std::string_view::npos ? std::string_view{} : s.substr(first);
  };
  const std::string_view sa = strip(a);
  const std::string_view sb = strip(b);
  if (sa.size() != sb.size()) return sa.size() < sb.size() ? -1 : 1;
  // Both have the same number of digits here, so text order is numeric order.
  if (int c = sa.compare(sb)) return c < 0 ? -1 : 1;
  // Equal values: the one written with fewer leading zeros ranks lower.
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return 0;
}

// The first differing pair decides: "rc.2" is below "rc.10" because 2 < 10 as numbers. If one list
// is the start of the other, the shorter ranks lower, so "rc" is below "rc.1".
int compare_identifiers(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const bool na = all_digits(a[i]);
    const bool nb = all_digits(b[i]);
    int c = 0;
    // An all-digit identifier ranks below one with a letter or hyphen; two of the latter compare
    // byte by byte, so capitals come before small letters.
    if (na && nb)
      c = compare_numeric(a[i], b[i]);
    else if (na != nb)
      c = na ? -1 : 1;
    else
      c = a[i].compare(b[i]) < 0 ? -1 : (a[i] == b[i] ? 0 : 1);
    if (c) return c;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

template <class T>
int three_way(const T& a, const T& b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

}  // namespace

std::string Version::text() const {
  std::string out = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  if (!pre.empty()) {
    out += '-';
    out += joined(pre);
  }
  if (!build.empty()) {
    out += '+';
    out += joined(build);
  }
  return out;
}

// Builds the version from the outside in: the optional tails come off first, then the three
// numbers are read from what is left.
Expected<Version> parse_version(std::string_view text) {
  while (!text.empty() && text.front() == 'v') text.remove_prefix(1);
  if (text.empty()) return failure("empty string, expected a semver version");
  Version v;
  std::string_view core = text;
  std::string_view pre;
  std::string_view build;
  // These flags tell "1.2.3" from "1.2.3-", whose tail is just as empty but must be refused.
  bool has_pre = false;
  bool has_build = false;
  // The plus is looked for before the dash, since build metadata may hold dashes: "1.2.3+a-b" has
  // build "a-b" and no pre-release.
  if (const std::size_t plus = core.find('+'); plus != std::string_view::npos) {
    build = core.substr(plus + 1);
    core = core.substr(0, plus);
    has_build = true;
  }
  if (const std::size_t dash = core.find('-'); dash != std::string_view::npos) {
    pre = core.substr(dash + 1);
    core = core.substr(0, dash);
    has_pre = true;
  }
  std::uint64_t* fields[] = {&v.major, &v.minor, &v.patch};
  const char* names[] = {"major", "minor", "patch"};
  for (int i = 0; i < 3; ++i) {
    const std::size_t dot = i < 2 ? core.find('.') : std::string_view::npos;
    if (i < 2 && dot == std::string_view::npos)
      return failure("unexpected end of input while parsing " + std::string(names[i + 1]) + " version number");
    auto n = number(core.substr(0, dot), names[i]);
    if (!n) return std::unexpected(n.error());
    *fields[i] = *n;
    core = i < 2 ? core.substr(dot + 1) : std::string_view{};
  }
  if (has_pre) {
    auto ids = identifiers(pre, true);
    if (!ids) return std::unexpected(ids.error());
    v.pre = std::move(*ids);
  }
  if (has_build) {
    auto ids = identifiers(build, false);
    if (!ids) return std::unexpected(ids.error());
    v.build = std::move(*ids);
  }
  return v;
}

int compare_versions(const Version& a, const Version& b) {
  if (int c = three_way(a.major, b.major)) return c;
  if (int c = three_way(a.minor, b.minor)) return c;
  if (int c = three_way(a.patch, b.patch)) return c;
  // A pre-release comes before its release, so the empty list ranks higher here; for build
  // metadata below it is the other way round. That gives 1.0.0-rc.1 < 1.0.0 < 1.0.0+1.
  if (a.pre.empty() != b.pre.empty()) return a.pre.empty() ? 1 : -1;
  if (int c = compare_identifiers(a.pre, b.pre)) return c;
  if (a.build.empty() != b.build.empty()) return a.build.empty() ? -1 : 1;
  return compare_identifiers(a.build, b.build);
}

}  // namespace tarvo::platform
