// Pure helpers of the keychain, apart from libsecret so they can be tested alone.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmora::keychain {

// The stored bytes as text, or nothing when they are not valid UTF-8. A NUL character is valid
// text (a value set through the bridge may hold one and must read back byte for byte).
std::optional<std::string> secret_text(std::string_view bytes);

// The item's label, as keyring managers show it. Keys are names, never secrets.
std::string item_label(std::string_view key);

// Error texts of our own, for failures the credential store reports without a message.
inline constexpr std::string_view locked_text =
    "The keyring that holds Velmora's secrets is locked. Unlock it and try again.";
inline constexpr std::string_view not_text = "The keyring item holds data that isn't valid UTF-8 text.";
inline constexpr std::string_view empty_key_text = "A keychain key can't be empty.";
// A call the keyring did not answer within its bound (an unlock prompt nobody answered).
inline constexpr std::string_view no_answer_text =
    "The keyring didn't answer in time. If it asks for its password, unlock it, then try again.";

}  // namespace velmora::keychain
