/*
 * Wraps libsodium so that callers pass and receive std::string, which holds raw bytes as well as
 * text. Tokens and challenges are built in two steps: raw bytes or a raw digest first, then the
 * shared base64url encoder.
 */
#include "crypto.hpp"

#include <sodium.h>

#include <stdexcept>

namespace velmora::site {

void init_crypto() {
  // A repeated call returns 1, not an error, so only negative results throw.
  if (sodium_init() < 0) throw std::runtime_error("libsodium could not start");
}

std::string random_bytes(size_t n) {
  std::string out(n, '\0');
  randombytes_buf(out.data(), n);
  return out;
}

std::string to_base64url(std::string_view bytes) {
  const int variant = sodium_base64_VARIANT_URLSAFE_NO_PADDING;
  std::string out(sodium_base64_encoded_len(bytes.size(), variant), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    variant);
  // The encoded length counts a terminating NUL: 32 bytes reserve 44 characters, and cutting there
  // leaves 43.
  out.resize(out.find('\0'));
  return out;
}

std::string random_token_b64(size_t bytes) { return to_base64url(random_bytes(bytes)); }

std::string hmac_sha256(std::string_view key, std::string_view data) {
  std::string out(crypto_auth_hmacsha256_BYTES, '\0');
  crypto_auth_hmacsha256_state state;
  // The multi-part form accepts a key of any length; the one-shot call reads exactly 32 bytes.
  crypto_auth_hmacsha256_init(&state, reinterpret_cast<const unsigned char*>(key.data()), key.size());
  crypto_auth_hmacsha256_update(&state, reinterpret_cast<const unsigned char*>(data.data()), data.size());
  crypto_auth_hmacsha256_final(&state, reinterpret_cast<unsigned char*>(out.data()));
  return out;
}

std::string random_digits(int digits) {
  std::string out;
  // Taking a random byte modulo 10 would favour 0 to 5, since 256 is not a multiple of 10.
  for (int i = 0; i < digits; ++i) out.push_back(static_cast<char>('0' + randombytes_uniform(10)));
  return out;
}

std::string new_uuid() {
  auto b = random_bytes(16);
  // The high nibble becomes the version: 0xab turns into 0x4b.
  b[6] = static_cast<char>((b[6] & 0x0f) | 0x40);
  // The top two bits become binary 10, the variant: 0xff turns into 0xbf.
  b[8] = static_cast<char>((b[8] & 0x3f) | 0x80);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    // Where char is signed, a byte from 0x80 up would otherwise give a negative index.
    auto c = static_cast<unsigned char>(b[i]);
    out.push_back(hex[c >> 4]);
    out.push_back(hex[c & 15]);
  }
  return out;
}

std::string sha256(std::string_view data) {
  std::string out(crypto_hash_sha256_BYTES, '\0');
  crypto_hash_sha256(reinterpret_cast<unsigned char*>(out.data()), reinterpret_cast<const unsigned char*>(data.data()),
                     data.size());
  return out;
}

std::string sha256_hex(std::string_view data) {
  auto digest = sha256(data);
  std::string out(digest.size() * 2 + 1, '\0');
  sodium_bin2hex(out.data(), out.size(), reinterpret_cast<const unsigned char*>(digest.data()), digest.size());
  // Drops the NUL sodium_bin2hex writes, leaving 64 of 65 characters.
  out.pop_back();
  return out;
}

std::string challenge_for(std::string_view verifier) { return to_base64url(sha256(verifier)); }

bool equal_in_constant_time(std::string_view a, std::string_view b) {
  // sodium_memcmp takes one length for both buffers, so sizes must match first.
  if (a.size() != b.size()) return false;
  return sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace velmora::site
