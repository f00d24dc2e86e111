#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/expected.h"

namespace tarvo::updates {

struct MinisignPublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct MinisignSignature {
  bool prehashed = false;
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;  // without its "trusted comment: " prefix
  std::array<std::uint8_t, 64> global_signature{};
};

// The text of a minisign public-key file (an optional untrusted comment line, then the key line).
[[nodiscard]] Expected<MinisignPublicKey> read_public_key(std::string_view file_text);
// The text of a .minisig file: untrusted comment, signature, trusted comment, global signature.
[[nodiscard]] Expected<MinisignSignature> read_signature(std::string_view file_text);

// Checks `data` against a Base64 public-key file and a Base64 signature file, as the
// configuration and the update server give them.
[[nodiscard]] Expected<void> verify_package(std::span<const std::uint8_t> data, std::string_view public_key_base64,
                                            std::string_view signature_base64);

}  // namespace tarvo::updates
