#pragma once

// Text the host writes out (the page's console in test builds, warnings with a page's address)
// can hold an address that carries the user's session, such as the chat socket's
// "ws://…/ws?token=…". A log is read, copied and pasted by people who must not get that secret,
// so every `…token=` value is masked before anything is written. Header-only: the web-process
// extension is a module of its own and links nothing of the host.

#include <string>
#include <string_view>

namespace tarvo::platform {

inline constexpr std::string_view kMaskedValue = "***";

namespace token_mask_detail {

inline bool starts_with_nocase(std::string_view text, std::size_t at, std::string_view word) {
  if (text.size() - at < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    char c = text[at + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != word[i]) return false;
  }
  return true;
}

// Where a query value ends in running text: at the next parameter, the fragment, or whatever
// closes the address in a message (a quote, a bracket, a space).
inline bool ends_value(char c) {
  switch (c) {
    case '&':
    case '#':
    case ';':
    case ',':
    case '"':
    case '\'':
    case '`':
    case '<':
    case '>':
    case '(':
    case ')':
    case '[':
    case ']':
    case '{':
    case '}':
    case '\\':
    case ' ':
    case '\t':
    case '\r':
    case '\n':
      return true;
    default:
      return false;
  }
}

}  // namespace token_mask_detail

// `text` with the value of every parameter whose name ends in "token" ("token=",
// "access_token=", "refresh_token=", any case, also with the "=" percent-encoded as in an
// address nested inside another) replaced by kMaskedValue. Empty values stay empty.
inline std::string mask_tokens(std::string_view text) {
  using token_mask_detail::ends_value;
  using token_mask_detail::starts_with_nocase;
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    if (!starts_with_nocase(text, at, "token")) {
      out += text[at++];
      continue;
    }
    std::size_t value = at + 5;
    const bool encoded = starts_with_nocase(text, value, "%3d");
    if (encoded)
      value += 3;
    else if (value < text.size() && text[value] == '=')
      value += 1;
    else {
      out += text[at++];
      continue;
    }
    std::size_t end = value;
    while (end < text.size() && !ends_value(text[end]) && !(encoded && starts_with_nocase(text, end, "%26"))) ++end;
    out.append(text.substr(at, value - at));
    if (end > value) out.append(kMaskedValue);
    at = end;
  }
  return out;
}

}  // namespace tarvo::platform
