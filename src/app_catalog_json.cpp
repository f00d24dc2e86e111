/*
 * Turns catalog JSON text into AppEntry values and such values back into JSON. parse_catalog runs
 * a single-pass recursive-descent reader: catalog() walks the outer array, entry() picks the
 * object or array form, and both forms store their values through read_field(). The methods share
 * one position with its line and column, moved only by advance(). A failure is thrown by fail()
 * from whatever depth and becomes an Expected failure in parse_catalog. Because the reported
 * column counts consumed bytes, whether a method consumes a character before failing is part of
 * the visible result.
 */
#include "src/app_catalog_json.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace tarvo::app_catalog {

namespace {

// Deeper nesting than this in a skipped value is refused rather than recursed into: the reader
// runs on the window's thread and a hostile file must not exhaust its stack.
constexpr int kMaxDepth = 128;

// Carries the finished text from fail() to parse_catalog. It does not derive from std::exception,
// so a handler for that type would miss it.
struct ParseError {
  std::string message;
};

// Good for one catalog() call, since nothing rewinds the position. It keeps a view, so the text
// must outlive the reader.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  std::vector<AppEntry> catalog() {
    skip_ws();
    if (at_end()) fail("EOF while parsing a value");
    // The description is built before fail() runs, so a malformed value reports its own error: the
    // text `tru` ends in the EOF message, not in a type mismatch.
    if (peek() != '[') fail("invalid type: " + describe_value_here() + ", expected a sequence");
    advance();
    std::vector<AppEntry> entries;
    skip_ws();
    if (peek_is(']')) {
      advance();
    } else {
      for (;;) {
        entries.push_back(entry());
        if (closes_after_element(']')) break;
      }
    }
    skip_ws();
    if (!at_end()) {
      // Consumed first so that the column includes the offending character: `[] x` fails at column
      // 4.
      advance();
      fail("trailing characters");
    }
    return entries;
  }

 private:
  // The order is the array form's element order and indexes both kFieldNames and `seen`, so a new
  // field goes before kFieldCount and into the names at the same place. The length message in
  // array_entry spells out the 5 separately.
  enum Field { kId, kName, kDescription, kIcon, kPath, kFieldCount };
  static constexpr std::array<std::string_view, kFieldCount> kFieldNames{"id", "name", "description", "icon", "path"};

  AppEntry entry() {
    skip_ws();
    if (at_end()) fail("EOF while parsing a value");
    if (peek() == '{') return object_entry();
    if (peek() == '[') return array_entry();
    fail("invalid type: " + describe_value_here() + ", expected struct AppEntry");
  }

  // Accepts the keys in any order and skips unknown ones, though their values must still be well
  // formed. The caller has already seen the opening brace.
  AppEntry object_entry() {
    advance();  // {
    std::array<bool, kFieldCount> seen{};
    AppEntry e;
    skip_ws();
    if (peek_is('}')) {
      advance();
    } else {
      for (;;) {
        const std::string key = object_key();
        skip_ws();
        const std::optional<Field> field = field_of(key);
        if (!field) {
          skip_value(1);
        } else {
          // The key is compared after its escapes are decoded, and a null counts as seen, so two
          // `"icon": null` members are a duplicate. Unknown keys may repeat.
          if (seen[*field]) fail("duplicate field `" + key + "`");
          seen[*field] = true;
          read_field(e, *field);
        }
        if (closes_after_element('}')) break;
      }
    }
    // Checked in this order, so `{}` reports `id`. A missing description or icon simply stays
    // none.
    for (Field required : {kId, kName, kPath})
      if (!seen[required]) fail("missing field `" + std::string(kFieldNames[required]) + "`");
    return e;
  }

  // Takes the fields by position. Unlike the object form it needs all five, so an absent
  // description or icon must be written as null.
  AppEntry array_entry() {
    advance();  // [
    AppEntry e;
    std::size_t count = 0;
    skip_ws();
    if (peek_is(']')) {
      advance();
    } else {
      for (;;) {
        if (count == kFieldCount) {
          // A sixth value: the entry is complete and the list should have ended.
          fail("trailing characters");
        }
        skip_ws();
        read_field(e, static_cast<Field>(count));
        ++count;
        if (closes_after_element(']')) break;
      }
    }
    if (count < kFieldCount)
      fail("invalid length " + std::to_string(count) + ", expected struct AppEntry with 5 elements");
    return e;
  }

  // Expects white space to be skipped already. Null is accepted for description and icon alone;
  // for the other fields it is a type mismatch.
  void read_field(AppEntry& e, Field field) {
    if (at_end()) fail("EOF while parsing a value");
    const bool optional = field == kDescription || field == kIcon;
    // The first letter decides; literal() then checks the rest, so `nope` fails with "expected
    // ident".
    if (optional && peek() == 'n') {
      literal("null");
      return;  // stays none
    }
    if (peek() != '"') fail("invalid type: " + describe_value_here() + ", expected a string");
    std::string value = string();
    switch (field) {
      case kId:
        e.id = std::move(value);
        break;
      case kName:
        e.name = std::move(value);
        break;
      case kDescription:
        e.description = std::move(value);
        break;
      case kIcon:
        e.icon = std::move(value);
        break;
      case kPath:
        e.path = std::move(value);
        break;
      case kFieldCount:
        break;
    }
  }

  static std::optional<Field> field_of(std::string_view key) {
    for (std::size_t i = 0; i < kFieldCount; ++i)
      if (kFieldNames[i] == key) return static_cast<Field>(i);
    return std::nullopt;
  }

  // Describes the value that starts here, for a type mismatch, and leaves the position after
  // it so the message points past the offending value.
  std::string describe_value_here() {
    const char c = peek();
    if (c == '"') return "string \"" + string() + "\"";
    if (c == '{') {
      skip_value(1);
      return "map";
    }
    if (c == '[') {
      skip_value(1);
      return "sequence";
    }
    if (c == 't') {
      literal("true");
      return "boolean `true`";
    }
    if (c == 'f') {
      literal("false");
      return "boolean `false`";
    }
    if (c == 'n') {
      literal("null");
      return "null";
    }
    if (c == '-' || (c >= '0' && c <= '9')) {
      const auto [text, integral] = number();
      return (integral ? "integer `" : "floating point `") + text + "`";
    }
    advance();
    fail("expected value");
  }

  // Checks a value's syntax without keeping it. Callers start at depth 1, so 128 nested brackets
  // pass if the innermost is empty, while a 129th level, even a plain number, is refused.
  void skip_value(int depth) {
    if (depth > kMaxDepth) fail("recursion limit exceeded");
    skip_ws();
    if (at_end()) fail("EOF while parsing a value");
    const char c = peek();
    if (c == '"') {
      (void)string();
    } else if (c == '{' || c == '[') {
      const char close = c == '{' ? '}' : ']';
      advance();
      skip_ws();
      if (peek_is(close)) {
        advance();
        return;
      }
      for (;;) {
        if (c == '{') (void)object_key();
        skip_value(depth + 1);
        if (closes_after_element(close)) return;
      }
    } else if (c == 't') {
      literal("true");
    } else if (c == 'f') {
      literal("false");
    } else if (c == 'n') {
      literal("null");
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      (void)number();
    } else {
      advance();
      fail("expected value");
    }
  }

  // An object's key and the colon after it.
  std::string object_key() {
    skip_ws();
    if (at_end()) fail("EOF while parsing an object");
    if (peek() != '"') fail("key must be a string");
    std::string key = string();
    skip_ws();
    if (at_end()) fail("EOF while parsing an object");
    if (advance() != ':') fail("expected `:`");
    return key;
  }

  // After an element of a list (`close` is ']') or an object ('}'): true at the closing bracket;
  // otherwise past the comma, which a closing bracket must not follow.
  bool closes_after_element(char close) {
    skip_ws();
    if (at_end()) fail(close == '}' ? "EOF while parsing an object" : "EOF while parsing a list");
    const char c = advance();
    if (c == close) return true;
    if (c != ',') fail(close == '}' ? "expected `,` or `}`" : "expected `,` or `]`");
    skip_ws();
    // If the text ends after the comma, peek_is is false and the next read reports the EOF
    // instead.
    if (peek_is(close)) fail("trailing comma");
    return false;
  }

  // Consumes up to and including the first wrong character. What follows the word is left to the
  // caller, so `nullx` fails at the `x` when a comma or bracket is expected.
  void literal(std::string_view word) {
    for (char expected : word) {
      if (at_end()) fail("EOF while parsing a value");
      if (advance() != expected) fail("expected ident");
    }
  }

  // The number's text and whether it is an integer.
  std::pair<std::string, bool> number() {
    const std::size_t start = pos_;
    bool integral = true;
    if (peek_is('-')) advance();
    if (!digit_here()) fail_after_char("invalid number");
    // A leading zero ends the integer part: in `01` the number is `0`, and the `1` then fails as a
    // missing comma or bracket.
    if (advance() != '0')
      while (digit_here()) advance();
    if (peek_is('.')) {
      integral = false;
      advance();
      if (!digit_here()) fail_after_char("invalid number");
      while (digit_here()) advance();
    }
    if (peek_is('e') || peek_is('E')) {
      integral = false;
      advance();
      if (peek_is('+') || peek_is('-')) advance();
      if (!digit_here()) fail_after_char("invalid number");
      while (digit_here()) advance();
    }
    return {std::string(text_.substr(start, pos_ - start)), integral};
  }

  // Returns the decoded content, without quotes. The current character must be the opening quote,
  // which is consumed unchecked.
  std::string string() {
    advance();  // opening quote
    std::string out;
    for (;;) {
      if (at_end()) fail("EOF while parsing a string");
      // Unsigned, because where char is signed the UTF-8 bytes from 0x80 up would be negative and
      // be taken for control characters.
      const auto c = static_cast<unsigned char>(advance());
      if (c == '"') return out;
      if (c < 0x20) fail("control character (\\u0000-\\u001F) found while parsing a string");
      if (c != '\\') {
        out.push_back(static_cast<char>(c));
        continue;
      }
      if (at_end()) fail("EOF while parsing a string");
      switch (advance()) {
        case '"':
          out.push_back('"');
          break;
        case '\\':
          out.push_back('\\');
          break;
        case '/':
          out.push_back('/');
          break;
        case 'b':
          out.push_back('\b');
          break;
        case 'f':
          out.push_back('\f');
          break;
        case 'n':
          out.push_back('\n');
          break;
        case 'r':
          out.push_back('\r');
          break;
        case 't':
          out.push_back('\t');
          break;
        case 'u':
          append_utf8(out, unicode_escape());
          break;
        default:
          fail("invalid escape");
      }
    }
  }

  std::uint32_t unicode_escape() {
    std::uint32_t unit = hex4();
    if (unit >= 0xDC00 && unit <= 0xDFFF) fail("lone trailing surrogate in hex escape");
    if (unit < 0xD800 || unit > 0xDBFF) return unit;
    if (!(peek_is('\\') && pos_ + 1 < text_.size() && text_[pos_ + 1] == 'u'))
      fail("lone leading surrogate in hex escape");
    advance();
    advance();
    const std::uint32_t low = hex4();
    if (low < 0xDC00 || low > 0xDFFF) fail("lone leading surrogate in hex escape");
    return 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
  }

  std::uint32_t hex4() {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      if (at_end()) fail("EOF while parsing a string");
      const char c = advance();
      v <<= 4;
      if (c >= '0' && c <= '9')
        v |= static_cast<std::uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f')
        v |= static_cast<std::uint32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F')
        v |= static_cast<std::uint32_t>(c - 'A' + 10);
      else
        fail("invalid escape");
    }
    return v;
  }

  // Six payload bits go into each continuation byte: 0xE9 becomes C3 A9, and 0x1F4DD becomes F0 9F
  // 93 9D.
  static void append_utf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }

  void skip_ws() {
    while (!at_end() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')) advance();
  }

  [[nodiscard]] bool at_end() const { return pos_ >= text_.size(); }
  // No bounds check: callers test at_end() first or use peek_is(). The same holds for advance().
  [[nodiscard]] char peek() const { return text_[pos_]; }
  [[nodiscard]] bool peek_is(char c) const { return !at_end() && peek() == c; }
  [[nodiscard]] bool digit_here() const { return !at_end() && peek() >= '0' && peek() <= '9'; }

  char advance() {
    const char c = text_[pos_++];
    if (c == '\n') {
      ++line_;
      column_ = 0;
    } else {
      ++column_;
    }
    return c;
  }

  // Includes the offending character in the column; at the end of the text there is none to
  // consume.
  void fail_after_char(const std::string& message) {
    if (!at_end()) advance();
    fail(message);
  }

  [[noreturn]] void fail(const std::string& message) const {
    throw ParseError{message + " at line " + std::to_string(line_) + " column " + std::to_string(column_)};
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t line_ = 1;
  std::size_t column_ = 0;
};

}  // namespace

// Entries read before a failure are dropped with the reader's stack; the caller gets the whole
// catalog or just the text.
Expected<std::vector<AppEntry>> parse_catalog(std::string_view text) {
  try {
    return Reader(text).catalog();
  } catch (const ParseError& e) {
    return failure(e.message);
  }
}

OrderedJson catalog_json(const std::vector<AppEntry>& entries) {
  // Made an array up front so that an empty catalog is still answered as `[]`.
  OrderedJson out = OrderedJson::array();
  for (const AppEntry& e : entries) {
    out.push_back({{"id", e.id},
                   {"name", e.name},
                   {"description", e.description ? OrderedJson(*e.description) : OrderedJson()},
                   {"icon", e.icon ? OrderedJson(*e.icon) : OrderedJson()},
                   {"path", e.path}});
  }
  return out;
}

}  // namespace tarvo::app_catalog
