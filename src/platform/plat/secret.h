// Secrets protected for the current user (what the client stores of its
// passwords). Values are sealed with AES-256-GCM under a per-user key kept in
// the Secret Service where a keyring runs, else in a key file of mode 0600
// under the user's configuration folder.
#pragma once

#include <string>

namespace plat {

// Seals plain bytes; the result is printable text ("v1:" + Base64). False
// when no user key can be had.
bool ProtectForUser(const std::string& plain, std::string& stored);
// Opens what ProtectForUser made for this user; false for anything else
// (another user's key, damaged or foreign text), leaving plain untouched.
bool UnprotectForUser(const std::string& stored, std::string& plain);

// Why the user's key could not be had the last time it was needed.
enum class SecretProblem {
    None,
    KeyFileMode,         // the key file is there but others can read it (or it is not the user's)
    KeyFileDamaged,      // the key file is the user's and private, but holds no key (wrong size)
    KeyringUnreachable,  // the key lives in the keyring, which is unreachable or stays locked
    NoKey,               // no key was ever made here
};
SecretProblem LastSecretProblem();

}  // namespace plat
