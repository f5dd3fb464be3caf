/*
 * Reads minisign keys and signatures into fixed-size fields and checks a file against them with
 * libsodium. Parsing splits the text into lines, decodes the base64 lines and compares lengths
 * before bytes are copied out. verify_file takes the parsed Signature and PublicKey, picks the
 * hashed or the whole-file form by the prehashed flag, then checks the trusted comment with the
 * same key. Parsing proves nothing about origin; a Signature's contents count only after
 * verify_file has returned without throwing.
 */
#include "updater/minisign.hpp"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <vector>

#include "updater/error.hpp"

namespace velmora::updater {

namespace {

constexpr std::string_view untrusted_prefix = "untrusted comment:";
// The closing space belongs to the prefix, so the comment kept for the global signature starts
// right after it.
constexpr std::string_view trusted_prefix = "trusted comment: ";
constexpr std::size_t max_file_text = std::size_t{64} * 1024;

void init_sodium() {
  if (sodium_init() < 0) throw Error("The signature library could not start.");
}

// The lines are views into text, which must outlive them. "a\r\nb\n" gives "a" and "b": a final
// newline adds no empty line.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto nl = text.find('\n');
    auto line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

std::string trimmed(std::string_view s) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return std::string(s);
}

// Copies N bytes without looking at the length; callers check it first.
template <std::size_t N>
void copy_into(std::array<std::uint8_t, N>& out, std::string_view bytes) {
  std::memcpy(out.data(), bytes.data(), N);
}

PublicKey key_from_line(std::string_view line, const char* what) {
  std::string raw;
  try {
    raw = decode_base64(trimmed(line));
  } catch (const Error&) {
    throw Error(std::string(what) + " is not valid base64.");
  }
  // 2 bytes of algorithm, 8 of key id and 32 of key make 42.
  if (raw.size() != 42 || raw.compare(0, 2, "Ed") != 0)
    throw Error(std::string(what) + " is not a minisign Ed25519 key.");
  PublicKey key;
  copy_into(key.key_id, std::string_view(raw).substr(2, 8));
  copy_into(key.key, std::string_view(raw).substr(10, 32));
  return key;
}

PublicKey key_from_file_text(std::string_view text) {
  auto lines = lines_of(text);
  if (lines.size() < 2 || lines[0].substr(0, untrusted_prefix.size()) != untrusted_prefix)
    throw Error("The update key is not a minisign public-key file.");
  return key_from_line(lines[1], "The update key");
}

// BLAKE2b-512 of the file, read in blocks.
std::array<std::uint8_t, crypto_generichash_BYTES_MAX> hash_file(std::ifstream& in) {
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
  std::vector<char> block(1 << 16);
  // The last short read fails the stream but still leaves its bytes in gcount: 100,000 bytes are
  // hashed as 65,536 and 34,464.
  while (in) {
    in.read(block.data(), static_cast<std::streamsize>(block.size()));
    auto n = in.gcount();
    if (n > 0)
      crypto_generichash_update(&state, reinterpret_cast<unsigned char*>(block.data()), static_cast<std::size_t>(n));
  }
  // Reaching the end sets failbit too, so bad alone tells a read error.
  if (in.bad()) throw Error("The downloaded update could not be read.");
  std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
  crypto_generichash_final(&state, digest.data(), digest.size());
  return digest;
}

std::vector<std::uint8_t> read_whole(std::ifstream& in) {
  std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw Error("The downloaded update could not be read.");
  return data;
}

}  // namespace

std::string decode_base64(std::string_view text) {
  init_sodium();
  // Room for the full groups of four plus one more: 56 characters get 45 bytes and need 42.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t len = 0;
  const char* end = nullptr;
  // With end given, sodium can stop at a foreign character and still answer 0, so end must also
  // have reached the end of the text.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                        &len, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    throw Error("The text is not valid base64.");
  out.resize(len);
  return out;
}

PublicKey parse_public_key(std::string_view text) {
  if (text.size() > max_file_text) throw Error("The update key is too long.");
  std::string t = trimmed(text);
  if (t.substr(0, untrusted_prefix.size()) == untrusted_prefix) return key_from_file_text(t);
  // A key line is 56 characters, since 42 bytes make 14 groups of four. The base64 of a whole key
  // file has at least 100, so the length tells the two apart.
  if (t.size() == 56) return key_from_line(t, "The update key");
  std::string file;
  try {
    file = decode_base64(t);
  } catch (const Error&) {
    throw Error("The update key is not valid base64.");
  }
  return key_from_file_text(file);
}

Signature parse_signature(std::string_view text) {
  if (text.size() > max_file_text) throw Error("The update's signature is too long.");
  auto lines = lines_of(text);
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  if (lines.size() != 4 || lines[0].substr(0, untrusted_prefix.size()) != untrusted_prefix ||
      lines[2].substr(0, trusted_prefix.size()) != trusted_prefix)
    throw Error("The update's signature is not a minisign signature.");
  std::string sig, global;
  try {
    sig = decode_base64(trimmed(lines[1]));
    global = decode_base64(trimmed(lines[3]));
  } catch (const Error&) {
    throw Error("The update's signature is not valid base64.");
  }
  // The signature line holds 2 + 8 + 64 bytes; the global signature has no algorithm or key id in
  // front.
  if (sig.size() != 74 || global.size() != 64) throw Error("The update's signature has the wrong length.");
  Signature s;
  if (sig.compare(0, 2, "ED") == 0)
    s.prehashed = true;
  else if (sig.compare(0, 2, "Ed") == 0)
    s.prehashed = false;
  else
    throw Error("The update's signature uses an unknown algorithm.");
  copy_into(s.key_id, std::string_view(sig).substr(2, 8));
  copy_into(s.signature, std::string_view(sig).substr(10, 64));
  // Not trimmed, since the global signature covers the comment's spaces too.
  s.trusted_comment = std::string(lines[2].substr(trusted_prefix.size()));
  copy_into(s.global_signature, global);
  return s;
}

std::string key_id_text(const KeyId& id) {
  // minisign prints the id as a little-endian 64-bit number in hex.
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  // Read from the last byte to the first: an id stored as 23 D3 AF 30 39 85 53 E9 gives
  // E953853930AFD323.
  for (auto it = id.rbegin(); it != id.rend(); ++it) {
    out += digits[*it >> 4];
    out += digits[*it & 15];
  }
  return out;
}

void verify_file(const std::filesystem::path& file, const Signature& signature, const PublicKey& key) {
  init_sodium();
  if (signature.key_id != key.key_id)
    throw Error("The update was signed with another key (" + key_id_text(signature.key_id) + ", expected " +
                key_id_text(key.key_id) + ").");
  std::ifstream in(file, std::ios::binary);
  if (!in) throw Error("The downloaded update could not be opened.");
  int verified;
  if (signature.prehashed) {
    auto digest = hash_file(in);
    verified = crypto_sign_verify_detached(signature.signature.data(), digest.data(), digest.size(), key.key.data());
  } else {
    // This form signs the contents themselves, so the whole file is held in memory.
    auto data = read_whole(in);
    verified = crypto_sign_verify_detached(signature.signature.data(), data.data(), data.size(), key.key.data());
  }
  if (verified != 0) throw Error("The update's signature does not match its contents.");
  // The signed message is the 64 signature bytes followed by the comment, so a 20-character
  // comment gives 84 bytes. This ties the comment to this one signature.
  std::vector<std::uint8_t> global(signature.signature.begin(), signature.signature.end());
  global.insert(global.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
  if (crypto_sign_verify_detached(signature.global_signature.data(), global.data(), global.size(), key.key.data()) != 0)
    throw Error("The update's trusted comment does not match its signature.");
}

}  // namespace velmora::updater
