/*
 * Converts version text such as 1.2.3-rc.1+b7 into its parts and back. The parser cuts the build
 * and pre-release tails off the end, checks their dot-separated identifiers, then reads the three
 * numbers that remain. Malformed input raises std::invalid_argument quoting the whole text, so a
 * caller never receives a half-filled version.
 */
#include "config/package_identity.h"

#include <stdexcept>
#include <string>

namespace tarvo::config {

namespace {

std::uint64_t parse_number(std::string_view part, std::string_view whole) {
  // Leading zeros are not allowed in a semantic version number.
  if (part.empty() || part.size() > 19 || (part.size() > 1 && part[0] == '0'))
    throw std::invalid_argument("invalid version: " + std::string(whole));
  // The 19-digit limit keeps this sum from overflowing: the largest accepted value,
  // 9999999999999999999, is below 2^64.
  std::uint64_t n = 0;
  for (char c : part) {
    if (c < '0' || c > '9') throw std::invalid_argument("invalid version: " + std::string(whole));
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return n;
}

bool valid_identifiers(std::string_view s) {
  if (s.empty()) return false;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = s.find('.', start);
    const std::string_view id = s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    // Also catches a trailing dot: for "rc." the second pass starts at the end of the text and
    // gets an empty piece.
    if (id.empty()) return false;
    for (char c : id)
      if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-')) return false;
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

}  // namespace

SemanticVersion parse_semantic_version(std::string_view text) {
  SemanticVersion v;
  std::string_view core = text;
  // The plus is cut first because a build may contain dashes: 1.2.3+b-7 has build b-7 and no
  // pre-release, whereas splitting at the dash first would make 7 a pre-release.
  if (const auto plus = core.find('+'); plus != std::string_view::npos) {
    v.build = std::string(core.substr(plus + 1));
    if (!valid_identifiers(v.build)) throw std::invalid_argument("invalid version: " + std::string(text));
    core = core.substr(0, plus);
  }
  if (const auto dash = core.find('-'); dash != std::string_view::npos) {
    v.pre = std::string(core.substr(dash + 1));
    if (!valid_identifiers(v.pre)) throw std::invalid_argument("invalid version: " + std::string(text));
    core = core.substr(0, dash);
  }
  const auto dot1 = core.find('.');
  const auto dot2 = dot1 == std::string_view::npos ? dot1 : core.find('.', dot1 + 1);
  if (dot2 == std::string_view::npos) throw std::invalid_argument("invalid version: " + std::string(text));
  v.major = parse_number(core.substr(0, dot1), text);
  v.minor = parse_number(core.substr(dot1 + 1, dot2 - dot1 - 1), text);
  v.patch = parse_number(core.substr(dot2 + 1), text);
  return v;
}

std::string SemanticVersion::text() const {
  std::string s = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  if (!pre.empty()) s += "-" + pre;
  if (!build.empty()) s += "+" + build;
  return s;
}

}  // namespace tarvo::config
