/*
 * Writes and reads protobuf fields by hand. On the writing side each helper puts a tag and then a
 * value into one growing buffer, and a nested message is finished in its own writer before it is
 * copied in as bytes. On the reading side ProtoReader::next consumes the front of its view field
 * by field, with take_varint reading keys, lengths and values.
 */
#include "platform/voice/protobuf_wire.h"

namespace tarvo::platform::voice {

void ProtoWriter::raw_varint(std::uint64_t value) {
  // Seven bits a byte, lowest first, with the top bit set while more follow: 300 becomes AC 02.
  while (value >= 0x80) {
    out_.push_back(static_cast<char>((value & 0x7f) | 0x80));
    value >>= 7;
  }
  out_.push_back(static_cast<char>(value));
}

void ProtoWriter::tag(std::uint32_t field, WireType type) {
  // The wire type sits in the low three bits: field 2, length-delimited, is 2 << 3 | 2 = 0x12.
  raw_varint((static_cast<std::uint64_t>(field) << 3) | static_cast<std::uint8_t>(type));
}

ProtoWriter& ProtoWriter::varint(std::uint32_t field, std::uint64_t value) {
  if (value == 0) return *this;
  tag(field, WireType::varint);
  raw_varint(value);
  return *this;
}

ProtoWriter& ProtoWriter::oneof_varint(std::uint32_t field, std::uint64_t value) {
  tag(field, WireType::varint);
  raw_varint(value);
  return *this;
}

ProtoWriter& ProtoWriter::boolean(std::uint32_t field, bool value) { return varint(field, value ? 1 : 0); }

ProtoWriter& ProtoWriter::text(std::uint32_t field, std::string_view value) {
  if (value.empty()) return *this;
  return bytes(field, value);
}

ProtoWriter& ProtoWriter::bytes(std::uint32_t field, std::string_view value) {
  tag(field, WireType::length_delimited);
  raw_varint(value.size());
  out_.append(value);
  return *this;
}

ProtoWriter& ProtoWriter::fixed32(std::uint32_t field, std::uint32_t value) {
  if (value == 0) return *this;
  tag(field, WireType::fixed32);
  for (int i = 0; i < 4; ++i) out_.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
  return *this;
}

// Goes through bytes and not text, so an empty inner message is still written and its presence is
// kept.
ProtoWriter& ProtoWriter::message(std::uint32_t field, const ProtoWriter& inner) { return bytes(field, inner.data()); }

std::optional<std::uint64_t> take_varint(std::string_view& rest) {
  std::uint64_t value = 0;
  // The tenth byte has shift 63; a continuation bit there ends the loop with none.
  for (std::size_t i = 0, shift = 0; shift < 64; ++i, shift += 7) {
    if (i == rest.size()) return std::nullopt;
    const auto byte = static_cast<std::uint8_t>(rest[i]);
    value |= static_cast<std::uint64_t>(byte & 0x7f) << shift;
    if (!(byte & 0x80)) {
      rest.remove_prefix(i + 1);
      return value;
    }
  }
  return std::nullopt;
}

bool append_varints(const ProtoField& field, std::vector<std::uint64_t>& into) {
  if (field.type == WireType::varint) {
    into.push_back(field.value);
    return true;
  }
  if (field.type != WireType::length_delimited) return false;
  // A copy of the view, so the field itself is not consumed. Values read before a broken one stay
  // in `into` even when the answer is false.
  std::string_view rest = field.bytes;
  while (!rest.empty()) {
    const auto value = take_varint(rest);
    if (!value) return false;
    into.push_back(*value);
  }
  return true;
}

std::optional<ProtoField> ProtoReader::next() {
  // A failure is final: rest_ may already have moved past the key, so reading on would start in
  // the middle of a field.
  if (failed_ || rest_.empty()) return std::nullopt;
  auto fail = [this]() -> std::optional<ProtoField> {
    failed_ = true;
    return std::nullopt;
  };
  const auto key = take_varint(rest_);
  // Field numbers run from 1 to 2^29 - 1.
  if (!key || (*key >> 3) == 0 || (*key >> 3) > 0x1fffffff) return fail();
  ProtoField field;
  field.number = static_cast<std::uint32_t>(*key >> 3);
  switch (*key & 7) {
    case 0: {
      field.type = WireType::varint;
      const auto value = take_varint(rest_);
      if (!value) return fail();
      field.value = *value;
      return field;
    }
    case 1:
    case 5: {
      const std::size_t size = (*key & 7) == 1 ? 8 : 4;
      if (rest_.size() < size) return fail();
      field.type = size == 8 ? WireType::fixed64 : WireType::fixed32;
      for (std::size_t i = 0; i < size; ++i)
        field.value |= static_cast<std::uint64_t>(static_cast<std::uint8_t>(rest_[i])) << (8 * i);
      rest_.remove_prefix(size);
      return field;
    }
    case 2: {
      const auto size = take_varint(rest_);
      if (!size || *size > rest_.size()) return fail();
      field.type = WireType::length_delimited;
      // A view into the reader's input, not a copy, so the field must not outlive that buffer.
      field.bytes = rest_.substr(0, *size);
      rest_.remove_prefix(*size);
      return field;
    }
    default:
      return fail();
  }
}

}  // namespace tarvo::platform::voice
