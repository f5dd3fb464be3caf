// minisign public keys and signatures, and their verification with libsodium.
//
// A public-key file is an "untrusted comment:" line and the base64 of "Ed", an 8-byte key id
// and a 32-byte Ed25519 key. A signature file has four lines: an untrusted comment, the base64
// of the algorithm ("ED": the signature covers the BLAKE2b-512 hash of the file; "Ed": the
// file itself), the key id and the 64-byte signature, then a "trusted comment:" line and the
// base64 of the global signature over the signature and the trusted comment together.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace velmora::updater {

using KeyId = std::array<std::uint8_t, 8>;

struct PublicKey {
  KeyId key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct Signature {
  bool prehashed = true;
  KeyId key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, 64> global_signature{};
};

// The key from the text of a public-key file, from the base64 of that whole file (as the build
// configuration holds it) or from the key line alone. Throws Error.
PublicKey parse_public_key(std::string_view text);

// The signature from the text of a .minisig file. Throws Error.
Signature parse_signature(std::string_view text);

// "E953853930AFD323": the key id as minisign prints it.
std::string key_id_text(const KeyId& id);

// Checks that `file` is what `signature` signs with `key`: the key id, the signature of the
// contents and the global signature of the trusted comment. Throws Error.
void verify_file(const std::filesystem::path& file, const Signature& signature, const PublicKey& key);

// The base64 decoding of standard (padded) base64 text; throws Error.
std::string decode_base64(std::string_view text);

}  // namespace velmora::updater
