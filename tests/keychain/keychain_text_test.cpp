#include "keychain/keychain_text.hpp"

#include <gtest/gtest.h>

namespace {

using velmora::keychain::secret_text;

TEST(SecretText, OnlyValidUtf8IsText) {
  struct Case {
    std::string bytes;
    bool text;
  } cases[] = {
      {"", true},
      {"{\"email\":\"zoë@example.org\"}", true},
      {"pässwörd✓ 🦄", true},
      {std::string("a\0b", 3), true},
      {"\xff", false},
      {"caf\xc3", false},                       // cut in the middle of a character
      {std::string("ok\0\xc3\x28", 5), false},  // bad after a NUL
      {"\xed\xa0\x80", false},                  // a UTF-16 surrogate
  };
  for (const auto& c : cases) {
    auto t = secret_text(c.bytes);
    EXPECT_EQ(t.has_value(), c.text) << testing::PrintToString(c.bytes);
    if (t) {
      EXPECT_EQ(*t, c.bytes);
    }
  }
}

}  // namespace
