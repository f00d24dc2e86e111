#pragma once

// The protobuf wire format, as much as the signalling messages need: varints, 32-bit floats and
// length-delimited fields.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo::platform::voice {

enum class WireType : std::uint8_t { varint = 0, fixed64 = 1, length_delimited = 2, fixed32 = 5 };

class ProtoWriter {
 public:
  // Proto3 leaves out fields at their default; these helpers do the same.
  ProtoWriter& varint(std::uint32_t field, std::uint64_t value);
  ProtoWriter& boolean(std::uint32_t field, bool value);
  ProtoWriter& text(std::uint32_t field, std::string_view value);
  ProtoWriter& bytes(std::uint32_t field, std::string_view value);  // written even when empty
  ProtoWriter& fixed32(std::uint32_t field, std::uint32_t value);
  ProtoWriter& message(std::uint32_t field, const ProtoWriter& inner);
  // Written even at zero: a member of a oneof is there by its presence, whatever its value.
  ProtoWriter& oneof_varint(std::uint32_t field, std::uint64_t value);

  [[nodiscard]] const std::string& data() const { return out_; }

 private:
  void tag(std::uint32_t field, WireType type);
  void raw_varint(std::uint64_t value);
  std::string out_;
};

// One field as read; `value` is the varint or fixed value, `bytes` the length-delimited body.
struct ProtoField {
  std::uint32_t number = 0;
  WireType type = WireType::varint;
  std::uint64_t value = 0;
  std::string_view bytes;
};

// Walks the fields of one message. `next` answers none at the end and on malformed input;
// `failed` then tells the two apart.
class ProtoReader {
 public:
  explicit ProtoReader(std::string_view data) : rest_(data) {}
  [[nodiscard]] std::optional<ProtoField> next();
  [[nodiscard]] bool failed() const { return failed_; }

 private:
  std::string_view rest_;
  bool failed_ = false;
};

// Takes one varint off the front of `rest`; none when `rest` ends inside it or it runs past ten
// bytes, and `rest` is then left as it was.
[[nodiscard]] std::optional<std::uint64_t> take_varint(std::string_view& rest);

// Appends the values of one field of a repeated varint type (enums, integers), which encoders
// write either packed, as one length-delimited field, or as one field per value. False when the
// packed body ends inside a value, or the field has a fixed-size wire type.
[[nodiscard]] bool append_varints(const ProtoField& field, std::vector<std::uint64_t>& into);

}  // namespace tarvo::platform::voice
