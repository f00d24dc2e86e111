/*
 * Turns the text of a bridge call into JSON, measuring its bracket depth first so that text nested
 * too deeply never reaches the parser.
 */
#include "platform/call_arguments.h"

namespace tarvo::platform {

bool nests_deeper_than(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (const char c : text) {
    if (in_string) {
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        in_string = false;
      continue;
    }
    switch (c) {
      case '"':
        in_string = true;
        break;
      case '[':
      case '{':
        // With a limit of 2, "[[" passes and the third "[" ends the scan.
        if (++depth > limit) return true;
        break;
      case ']':
      case '}':
        // A stray closer must not wrap the unsigned depth; malformed text is left for the parser
        // to refuse.
        if (depth > 0) --depth;
        break;
      default:
        break;
    }
  }
  return false;
}

Expected<Json> decode_arguments(std::string_view text) {
  // Checked before parsing: nothing may build the value at all.
  if (nests_deeper_than(text, kMaxArgumentNesting))
    return failure("invalid args: the arguments are nested deeper than " + std::to_string(kMaxArgumentNesting) +
                   " levels");
  // The false turns exceptions off: bad or empty text gives a discarded value instead.
  Json value = Json::parse(text, nullptr, false);
  if (value.is_discarded()) return failure("invalid args: the arguments are not JSON");
  return value;
}

}  // namespace tarvo::platform
