/*
 * Picks the value out of a single raw header line; the result is a view into the caller's line, so
 * it is valid only as long as that buffer.
 */
#include "src/updates/http_headers.h"

namespace tarvo::updates {

namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

}  // namespace

std::optional<std::string_view> header_value(std::string_view line, std::string_view name) {
  if (line.size() <= name.size() || line[name.size()] != ':') return std::nullopt;
  for (std::size_t i = 0; i < name.size(); ++i) {
    char c = line[i];
    // Only the line's letters are lowered, so a `name` passed with a capital in it never matches.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != name[i]) return std::nullopt;
  }
  return trim(line.substr(name.size() + 1));
}

}  // namespace tarvo::updates
