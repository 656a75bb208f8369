// The readers and the cipher of the secret store, apart from where its key
// comes from (the key file, the keyring), so that each can be tried alone.
#pragma once

#include <string>

namespace plat::secret_detail {

// The key file: a regular file of exactly 32 bytes, ours, unreadable to
// others. exists tells a file that is there but unusable from none.
bool ReadKeyFile(const std::string& path, std::string& key, bool& exists);
// The key as the keyring keeps it: Base64 of exactly 32 bytes.
bool DecodeKeyText(const std::string& text, std::string& key);
// "v1:" + Base64 of nonce, AES-256-GCM cipher text and tag, under a 32-byte key.
bool Seal(const std::string& plain, const std::string& key, std::string& stored);
// Opens what Seal made under the key; false (plain untouched) for anything else.
bool Open(const std::string& stored, const std::string& key, std::string& plain);

}  // namespace plat::secret_detail
