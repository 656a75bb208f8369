// The keyring and cipher functions of the secret store, from the client's
// on-demand module (see plat/ondemand.h).
#pragma once

#include <libsecret/secret.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace plat::secret_detail {

// Each member has the exact pointer type of the library function it is named after, through
// decltype, so a call through the table is checked like a direct call. The table is taken as a
// whole: when it cannot be found, every cipher and keyring path in the secret store fails instead
// of calling any of these.
struct SecretLibraries {
    decltype(&::RAND_bytes) RAND_bytes;
    decltype(&::EVP_EncodeBlock) EVP_EncodeBlock;
    decltype(&::EVP_DecodeBlock) EVP_DecodeBlock;
    decltype(&::EVP_CIPHER_CTX_new) EVP_CIPHER_CTX_new;
    decltype(&::EVP_CIPHER_CTX_free) EVP_CIPHER_CTX_free;
    decltype(&::EVP_CIPHER_CTX_ctrl) EVP_CIPHER_CTX_ctrl;
    decltype(&::EVP_aes_256_gcm) EVP_aes_256_gcm;
    decltype(&::EVP_EncryptInit_ex) EVP_EncryptInit_ex;
    decltype(&::EVP_EncryptUpdate) EVP_EncryptUpdate;
    decltype(&::EVP_EncryptFinal_ex) EVP_EncryptFinal_ex;
    decltype(&::EVP_DecryptInit_ex) EVP_DecryptInit_ex;
    decltype(&::EVP_DecryptUpdate) EVP_DecryptUpdate;
    decltype(&::EVP_DecryptFinal_ex) EVP_DecryptFinal_ex;
    decltype(&::secret_password_lookup_sync) secret_password_lookup_sync;
    decltype(&::secret_password_store_sync) secret_password_store_sync;
    decltype(&::secret_password_free) secret_password_free;
};

// Name under which the on-demand module's table is looked up; what is found there is cast to
// SecretLibraries, so this name and the struct's layout must change together.
inline constexpr const char* kSecretLibrariesEntry = "pelmora_ondemand_secret_v1";

}  // namespace plat::secret_detail
