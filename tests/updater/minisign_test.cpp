/*
 * Checks that public keys and signatures in minisign's format are read, and that a file passes
 * only with a signature made for it by the expected key. The helpers sign scratch files during the
 * test; parse_signature and parse_public_key turn the texts into values, and verify_file puts
 * file, signature and key together. The tampering tests start from a good signature, change one
 * thing and read the error text to see which check refused it.
 */
#include "updater/minisign.hpp"

#include <gtest/gtest.h>

#include "helpers.hpp"
#include "updater/error.hpp"

using namespace velmora;

namespace {

// Parsing and verifying share one try block, so the text may come from either step; an empty text
// means the signature was accepted.
std::string verify_error(const std::filesystem::path& file, const std::string& minisig, const updater::PublicKey& key) {
  try {
    updater::verify_file(file, updater::parse_signature(minisig), key);
  } catch (const updater::Error& e) {
    return e.what();
  }
  return "";
}

updater::PublicKey test_key() { return updater::parse_public_key(test::read_file(test::test_public_key())); }

}  // namespace

TEST(Minisign, ReadsThePublicKeyInEachForm) {
  std::string file = test::read_file(test::test_public_key());
  auto key = updater::parse_public_key(file);
  EXPECT_EQ(updater::key_id_text(key.key_id), "E953853930AFD323");   // as the file's comment says
  auto from_base64 = updater::parse_public_key(test::base64(file));  // as the build configuration holds it
  // Skips the comment line and takes the key alone. A minisign public key is 2 bytes of algorithm,
  // 8 of key id and 32 of key, and those 42 bytes make 56 base64 characters.
  auto line = file.substr(file.find('\n') + 1, 56);
  auto from_line = updater::parse_public_key(line);
  EXPECT_EQ(from_base64.key, key.key);
  EXPECT_EQ(from_line.key, key.key);
  EXPECT_EQ(from_line.key_id, key.key_id);

  for (const char* bad : {"", "untrusted comment: x\n", "untrusted comment: x\nnot base64!\n", "bm90IGEga2V5"})
    EXPECT_THROW(updater::parse_public_key(bad), updater::Error) << bad;
}

TEST(Minisign, VerifiesWhatTheToolSigned) {
  test::Scratch dir;
  auto file = dir / "velmora.tar.gz";
  // 200,003 bytes with an ending unlike the rest: a verifier that stopped early or lost the tail
  // would not get a match.
  test::write_file(file, std::string(200'000, 'x') + "end");
  auto key = test_key();
  EXPECT_EQ(verify_error(file, test::sign(file, test::test_secret_key()), key), "");
  auto legacy = test::sign(file, test::test_secret_key(), true);
  // Makes sure the helper really gave the older kind, which signs the file's bytes and not their
  // hash. Otherwise the next check would only repeat the one above.
  EXPECT_FALSE(updater::parse_signature(legacy).prehashed);
  EXPECT_EQ(verify_error(file, legacy, key), "");
}

TEST(Minisign, RefusesATamperedFileCommentOrSignature) {
  test::Scratch dir;
  auto file = dir / "velmora.tar.gz";
  test::write_file(file, "the real archive");
  auto key = test_key();
  // The trusted comment is spelled out because the test edits it below and has to find
  // "file:velmora" in it.
  std::string good = test::sign(file, test::test_secret_key(), false, "timestamp:1\tfile:velmora.tar.gz");

  // Same length, only the last letter differs, so comparing sizes could not catch it.
  test::write_file(dir / "other", "the real archivf");
  EXPECT_NE(verify_error(dir / "other", good, key).find("does not match its contents"), std::string::npos);

  // The file and its own signature still match here. Only the second signature, which covers the
  // trusted comment, can notice the edit.
  std::string comment = good;
  comment.replace(comment.find("file:velmora"), 12, "file:evilmora");
  EXPECT_NE(verify_error(file, comment, key).find("trusted comment"), std::string::npos);

  // One bit of the signature itself.
  std::string line2 = good.substr(good.find('\n') + 1);
  line2 = line2.substr(0, line2.find('\n'));
  std::string raw = updater::decode_base64(line2);
  // The decoded line holds 2 bytes of algorithm, 8 of key id, then the 64 of the signature. Byte
  // 20 is therefore byte 10 of the signature; a change below index 10 would be refused for another
  // reason.
  raw[20] ^= 1;
  std::string flipped = good;
  flipped.replace(flipped.find(line2), line2.size(), test::base64(raw));
  EXPECT_NE(verify_error(file, flipped, key).find("does not match"), std::string::npos);
}

TEST(Minisign, RefusesAnotherKey) {
  test::Scratch dir;
  test::make_key_pair(dir / "other.pub", dir / "other.key");
  auto file = dir / "velmora.tar.gz";
  test::write_file(file, "archive");
  auto error = verify_error(file, test::sign(file, dir / "other.key"), test_key());
  EXPECT_NE(error.find("signed with another key"), std::string::npos) << error;

  // The same key id with another key's bytes: the signature itself must fail.
  auto other = updater::parse_public_key(test::read_file(dir / "other.pub"));
  other.key_id = test_key().key_id;
  EXPECT_NE(verify_error(file, test::sign(file, test::test_secret_key()), other), "");
}

TEST(Minisign, RefusesMalformedSignatureFiles) {
  test::Scratch dir;
  test::write_file(dir / "f", "x");
  std::string good = test::sign(dir / "f", test::test_secret_key());
  // Keeps the final newline, so pieces can be joined as they are. The text needs at least n
  // newlines: a failed find gives npos, and adding 1 wraps the position round to 0.
  auto lines = [&](int n) {  // the first n lines
    std::size_t at = 0;
    for (int i = 0; i < n; ++i) at = good.find('\n', at) + 1;
    return good.substr(0, at);
  };
  std::string line2 = good.substr(lines(1).size(), lines(2).size() - lines(1).size() - 1);
  std::string unknown_algorithm = updater::decode_base64(line2);
  // Minisign marks its two kinds "Ed" and "ED"; with X as the second letter it is neither.
  unknown_algorithm[1] = 'X';
  // In order: nothing at all, the last line missing, a wrong first line, an unknown algorithm, and
  // valid base64 that holds only 3 bytes where 74 belong.
  for (const std::string& bad : {std::string(""), lines(3), "trusted comment: x\n" + lines(4).substr(lines(1).size()),
                                 lines(1) + test::base64(unknown_algorithm) + "\n" + good.substr(lines(2).size()),
                                 lines(1) + "AAAA\n" + good.substr(lines(2).size())})
    EXPECT_THROW(updater::parse_signature(bad), updater::Error) << bad;
  // Shows that the refusals above come from the changes and not from the signature they started
  // with.
  EXPECT_NO_THROW(updater::parse_signature(good));
}
