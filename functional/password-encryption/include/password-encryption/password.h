// Passwords kept in settings files in encrypted form.
//
// A password is encrypted with AES-256-CBC under a named key. Keys are made
// on first use from the random source and kept in a key list in the
// configuration area; the AES key actually used mixes in the main-board
// serial number and a build-time constant, so a copied key list alone does
// not decrypt anything.
#pragma once

#include <string>

namespace password {

// "$2$" and the base64 ciphertext; empty on any failure (logged).
std::string encrypt(const std::string& password, const std::string& key_name);
// The password, or `text` unchanged when it cannot be decrypted (logged);
// a password stored in the clear therefore comes back as it is.
std::string decrypt(const std::string& text, const std::string& key_name);
// Forgets every key so that the next use reads the key list again.
void reset();
// The key list, relative to the configuration area ("passwords/keys").
// Not locked: set before the first use.
void set_storage_fname(const std::string& name);
// The group that may read the key list ("password-keys"). Not locked.
void set_keys_group(const std::string& group);

} // namespace password
