// Random values, hashes and base64url, all from libsodium.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velmora::site {

// Call once before any other function here.
void init_crypto();

std::string random_bytes(size_t n);
// base64url without padding (43 characters for 32 bytes).
std::string to_base64url(std::string_view bytes);
std::string random_token_b64(size_t bytes = 32);
// A number of `digits` decimal digits, uniformly drawn (leading zeros kept).
std::string random_digits(int digits);
// A random UUID, version 4, lower case.
std::string new_uuid();

std::string sha256(std::string_view data);
// HMAC-SHA-256 of `data` under `key` (32 raw bytes).
std::string hmac_sha256(std::string_view key, std::string_view data);
std::string sha256_hex(std::string_view data);
// The challenge of a verifier: base64url of the SHA-256 of its UTF-8 text.
std::string challenge_for(std::string_view verifier);

bool equal_in_constant_time(std::string_view a, std::string_view b);

}  // namespace velmora::site
