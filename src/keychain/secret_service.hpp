// The Secret Service the keychain talks to: libsecret's, with prompts that always come back.
#pragma once

#include <libsecret/secret.h>

namespace velmora::keychain {

// The connection to the Secret Service, with a session open (a new reference), or null with `error`
// set.
//
// libsecret's own prompting loses a prompt whose keyring goes away before it completes (a keyring
// that ends when its prompt is dismissed, as gnome-keyring can when a call's bound cuts the unlock
// prompt off): the prompt comes back with neither a result nor an error, libsecret then never
// answers the call that asked (after a GLib critical), and that call waits for ever. This service
// answers such a prompt with an error instead.
SecretService* open_secret_service(GCancellable* cancellable, GError** error);

}  // namespace velmora::keychain
