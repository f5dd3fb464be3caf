// The keychain: one secret text per key, kept in the Secret Service (gnome-keyring, KeePassXC,
// ...) as an item with the attributes `service` = the application identifier and `account` =
// the key. Secrets are never written anywhere else and never logged.
//
// Every call is synchronous and throws Error with the credential store's own message
// when it fails. The shell runs them on the keychain's own thread (keychain_queue.hpp), never on
// the main thread. Unlocking a locked keyring may show the desktop's unlock prompt; a keyring
// that stays locked is an error, never "no item".
#pragma once

#include <string>

#include "core/reply.hpp"
#include "keychain/error.hpp"

namespace velmora::keychain {

// The stored text, or null when no item exists for the key.
core::Json keychain_get(const std::string& key);
// Creates the item, or replaces the text of the existing one.
void keychain_set(const std::string& key, const std::string& value);
// Deletes the item; a key with no item is success too.
void keychain_delete(const std::string& key);

}  // namespace velmora::keychain
