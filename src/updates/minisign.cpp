/*
 * Checks a package against a minisign signature with libsodium. verify_package receives the key
 * and the signature as Base64 of whole text files, so Base64 is decoded twice: once for the file,
 * then by read_public_key and read_signature for the lines inside it. The key ids are compared
 * next, then the package's signature is checked, and last the global signature that covers the
 * trusted comment. The first step that fails ends the check with its own text.
 */
#include "src/updates/minisign.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/utf8.h"

namespace tarvo::updates {

namespace {

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";

// sodium_init answers 1 when the library is already set up, so 0 and above count as ready. The
// static runs it once and keeps the answer, a failure included.
bool sodium_ready() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// `what` only names the input in the failure text. The buffer is an upper bound: 56 characters get
// 45 bytes of room and decode to at most 42.
Expected<std::vector<std::uint8_t>> base64(std::string_view text, std::string_view what) {
  std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
  std::size_t length = 0;
  const char* end = nullptr;
  // No characters are passed to be ignored, so a space or line break stops the decoder. With an
  // end pointer given, libsodium reports such a stop as success, hence the comparison with the end
  // of the text.
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return failure("invalid Base64 in the " + std::string(what) + " at offset " +
                   std::to_string(end ? end - text.data() : 0));
  out.resize(length);
  return out;
}

// The views point into `text`, which must outlive them. Empty lines are kept because callers go by
// position, and a final line break adds no extra line.
std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    start = end + 1;
  }
  return out;
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::string utf8_failure(std::string_view base64_text) {
  return "The signature " + std::string(base64_text) +
         " could not be decoded to text; please check that it is a valid Base64 minisign signature";
}

}  // namespace

Expected<MinisignPublicKey> read_public_key(std::string_view file_text) {
  auto all = lines(file_text);
  std::size_t index = 0;
  if (!all.empty() && all[0].starts_with(kUntrusted)) index = 1;
  // Catches both an empty text and one that ends after its comment.
  if (index >= all.size()) return failure("invalid minisign public key: the key line is missing");
  auto raw = base64(trimmed(all[index]), "public key");
  if (!raw) return std::unexpected(raw.error());
  // 2 bytes of algorithm, 8 of key id and 32 of key make 42; the copies below rely on this length.
  if (raw->size() != 42) return failure("invalid minisign public key: wrong length");
  if ((*raw)[0] != 'E' || (*raw)[1] != 'd') return failure("invalid minisign public key: unsupported algorithm");
  MinisignPublicKey key;
  std::copy_n(raw->begin() + 2, 8, key.key_id.begin());
  std::copy_n(raw->begin() + 10, 32, key.key.begin());
  return key;
}

Expected<MinisignSignature> read_signature(std::string_view file_text) {
  auto all = lines(file_text);
  // Lines past the fourth are ignored.
  if (all.size() < 4) return failure("invalid minisign signature: expected four lines");
  if (!all[0].starts_with(kUntrusted)) return failure("invalid minisign signature: the untrusted comment is missing");
  if (!all[2].starts_with(kTrusted)) return failure("invalid minisign signature: the trusted comment is missing");
  auto raw = base64(trimmed(all[1]), "signature");
  if (!raw) return std::unexpected(raw.error());
  if (raw->size() != 74) return failure("invalid minisign signature: wrong length");
  MinisignSignature sig;
  // Only the case of the second letter differs: "ED" signs a hash of the data, "Ed" the data
  // itself.
  if ((*raw)[0] == 'E' && (*raw)[1] == 'D')
    sig.prehashed = true;
  else if ((*raw)[0] == 'E' && (*raw)[1] == 'd')
    sig.prehashed = false;
  else
    return failure("invalid minisign signature: unsupported algorithm");
  std::copy_n(raw->begin() + 2, 8, sig.key_id.begin());
  std::copy_n(raw->begin() + 10, 64, sig.signature.begin());
  // Kept exactly as it stands after the prefix, since the global signature covers these bytes.
  sig.trusted_comment = std::string(all[2].substr(kTrusted.size()));
  auto global = base64(trimmed(all[3]), "global signature");
  if (!global) return std::unexpected(global.error());
  if (global->size() != 64) return failure("invalid minisign signature: the global signature has the wrong length");
  std::copy_n(global->begin(), 64, sig.global_signature.begin());
  return sig;
}

Expected<void> verify_package(std::span<const std::uint8_t> data, std::string_view public_key_base64,
                              std::string_view signature_base64) {
  if (!sodium_ready()) return failure("the signature library could not be initialised");
  auto key_file = base64(public_key_base64, "public key");
  if (!key_file) return std::unexpected(key_file.error());
  const std::string key_text(key_file->begin(), key_file->end());
  if (!platform::is_valid_utf8(key_text)) return failure(utf8_failure(public_key_base64));
  auto key = read_public_key(key_text);
  if (!key) return std::unexpected(key.error());

  auto sig_file = base64(signature_base64, "signature");
  if (!sig_file) return std::unexpected(sig_file.error());
  const std::string sig_text(sig_file->begin(), sig_file->end());
  if (!platform::is_valid_utf8(sig_text)) return failure(utf8_failure(signature_base64));
  auto sig = read_signature(sig_text);
  if (!sig) return std::unexpected(sig.error());

  // A matching id proves nothing yet; this only gives a wrong key its own message before the
  // signature is checked.
  if (sig->key_id != key->key_id)
    return failure("the package was signed with another key than the one this program trusts");

  bool good = false;
  // A prehashed signature covers the unkeyed 64-byte BLAKE2b hash of the package, so the hash is
  // passed as the message.
  if (sig->prehashed) {
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> hash{};
    crypto_generichash(hash.data(), hash.size(), data.data(), data.size(), nullptr, 0);
    good = crypto_sign_verify_detached(sig->signature.data(), hash.data(), hash.size(), key->key.data()) == 0;
  } else {
    good = crypto_sign_verify_detached(sig->signature.data(), data.data(), data.size(), key->key.data()) == 0;
  }
  if (!good) return failure("the package's signature does not verify");

  // The signed bytes are the 64 of the package signature followed by the comment without its
  // prefix: a 20-byte comment makes 84. Another order would not verify.
  std::vector<std::uint8_t> global(sig->signature.begin(), sig->signature.end());
  global.insert(global.end(), sig->trusted_comment.begin(), sig->trusted_comment.end());
  if (crypto_sign_verify_detached(sig->global_signature.data(), global.data(), global.size(), key->key.data()) != 0)
    return failure("the signature's trusted comment does not verify");
  return {};
}

}  // namespace tarvo::updates
