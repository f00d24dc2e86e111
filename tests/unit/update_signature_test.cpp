#include <sodium.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "src/updates/minisign.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

std::string b64(const Bytes& bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}
std::string b64(const std::string& text) { return b64(Bytes(text.begin(), text.end())); }

// A minisign key pair made here, writing the same files minisign writes.
struct Signer {
  std::array<std::uint8_t, 8> id{};
  std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> pk{};
  std::array<std::uint8_t, crypto_sign_SECRETKEYBYTES> sk{};

  Signer() {
    EXPECT_GE(sodium_init(), 0);
    crypto_sign_keypair(pk.data(), sk.data());
    randombytes_buf(id.data(), id.size());
  }

  // The key line's bytes: algorithm, key id, public key.
  [[nodiscard]] Bytes key_line() const {
    Bytes line(2 + id.size() + pk.size());
    line[0] = 'E';
    line[1] = 'd';
    std::copy(id.begin(), id.end(), line.begin() + 2);
    std::copy(pk.begin(), pk.end(), line.begin() + 2 + static_cast<std::ptrdiff_t>(id.size()));
    return line;
  }

  // Base64 of the public-key file, as the configuration holds it.
  [[nodiscard]] std::string public_key() const {
    return b64("untrusted comment: minisign public key\n" + b64(key_line()) + "\n");
  }

  // The .minisig text; `edit` may change the trusted comment after signing.
  [[nodiscard]] std::string signature_file(const Bytes& data, bool prehashed,
                                           const std::string& comment = "timestamp:1",
                                           const std::string& shown_comment = "") const {
    std::array<std::uint8_t, crypto_sign_BYTES> sig{};
    if (prehashed) {
      std::array<std::uint8_t, 64> hash{};
      crypto_generichash(hash.data(), hash.size(), data.data(), data.size(), nullptr, 0);
      crypto_sign_detached(sig.data(), nullptr, hash.data(), hash.size(), sk.data());
    } else {
      crypto_sign_detached(sig.data(), nullptr, data.data(), data.size(), sk.data());
    }
    Bytes line{'E', static_cast<std::uint8_t>(prehashed ? 'D' : 'd')};
    line.insert(line.end(), id.begin(), id.end());
    line.insert(line.end(), sig.begin(), sig.end());
    Bytes global_input(sig.begin(), sig.end());
    global_input.insert(global_input.end(), comment.begin(), comment.end());
    std::array<std::uint8_t, crypto_sign_BYTES> global{};
    crypto_sign_detached(global.data(), nullptr, global_input.data(), global_input.size(), sk.data());
    return "untrusted comment: signature from minisign secret key\n" + b64(line) +
           "\ntrusted comment: " + (shown_comment.empty() ? comment : shown_comment) + "\n" +
           b64(Bytes(global.begin(), global.end())) + "\n";
  }
};

TEST(UpdateSignature, AcceptsOnlyWhatTheTrustedKeySignedUnchanged) {
  const Signer trusted;
  const Signer other;
  const Bytes package{'M', 'Z', 1, 2, 3, 4, 5, 0, 255};
  Bytes flipped = package;
  flipped[4] ^= 0x01;
  Bytes cut(package.begin(), package.end() - 1);

  struct Case {
    const char* what;
    Bytes data;
    std::string signature;  // Base64 of the .minisig text
    std::string expected;   // "" when it verifies; else the start of the failure
  };
  const std::vector<Case> cases = {
      {"prehashed", package, b64(trusted.signature_file(package, true)), ""},
      {"legacy", package, b64(trusted.signature_file(package, false)), ""},
      {"empty package", Bytes{}, b64(trusted.signature_file(Bytes{}, true)), ""},
      {"another key", package, b64(other.signature_file(package, true)),
       "the package was signed with another key than the one this program trusts"},
      {"flipped byte", flipped, b64(trusted.signature_file(package, true)), "the package's signature does not verify"},
      {"flipped byte, legacy", flipped, b64(trusted.signature_file(package, false)),
       "the package's signature does not verify"},
      {"cut short", cut, b64(trusted.signature_file(package, true)), "the package's signature does not verify"},
      {"edited trusted comment", package, b64(trusted.signature_file(package, true, "timestamp:1", "timestamp:2")),
       "the signature's trusted comment does not verify"},
      {"bad Base64", package, "not*base64", "invalid Base64 in the signature"},
      {"not UTF-8", package, b64(Bytes{0xff, 0xfe, 'x'}), "The signature //54 could not be decoded to text"},
      {"too few lines", package, b64("untrusted comment: x\nRWQ=\n"),
       "invalid minisign signature: expected four lines"},
      {"short signature line", package, b64("untrusted comment: x\nRWQ=\ntrusted comment: t\nAAAA\n"),
       "invalid minisign signature: wrong length"},
  };
  for (const auto& c : cases) {
    const auto status = tarvo::updates::verify_package(c.data, trusted.public_key(), c.signature);
    if (c.expected.empty()) {
      EXPECT_TRUE(status) << c.what << ": " << status.error();
    } else {
      ASSERT_FALSE(status) << c.what;
      EXPECT_TRUE(status.error().starts_with(c.expected)) << c.what << ": " << status.error();
    }
  }
}

TEST(UpdateSignature, ABrokenPublicKeyFailsBeforeAnyCheck) {
  const Signer signer;
  const Bytes package{1, 2, 3};
  const std::string sig = b64(signer.signature_file(package, true));
  struct Case {
    const char* what;
    std::string key;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {"bad Base64", "@@@", "invalid Base64 in the public key"},
      {"not UTF-8", b64(Bytes{0xc3, 0x28}), "The signature wyg= could not be decoded to text"},
      {"no key line", b64(std::string("untrusted comment: only\n")),
       "invalid minisign public key: the key line is missing"},
      {"wrong algorithm", b64("untrusted comment: x\n" + b64(Bytes(42, 'A')) + "\n"),
       "invalid minisign public key: unsupported algorithm"},
  };
  for (const auto& c : cases) {
    const auto status = tarvo::updates::verify_package(package, c.key, sig);
    ASSERT_FALSE(status) << c.what;
    EXPECT_TRUE(status.error().starts_with(c.expected)) << c.what << ": " << status.error();
  }
  // A key file without its comment line is read too.
  EXPECT_TRUE(tarvo::updates::verify_package(package, b64(b64(signer.key_line()) + "\n"), sig));
}

}  // namespace
