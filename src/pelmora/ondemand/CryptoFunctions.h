// What the client does with crypto++ and mimetic, done inside the client's
// on-demand module (plat/ondemand.h): those C++ libraries load with their
// first use. Nothing here throws; failures are false results.
#pragma once

#include "services/system/PackageSignature.h"

#include <cstddef>
#include <string>

// A mail message's header fields and its body with the transfer encoding
// (quoted-printable, base64) undone.
struct MimeParts {
    std::string contentType;
    std::string subject;  // empty without a Subject field
    std::string date;     // empty without a Date field
    std::string body;
};

struct CryptoFunctions {
    // Base64 (characters outside the alphabet skipped), then DES-EDE3 in ECB
    // mode with PKCS #7 padding; output untouched on failure.
    bool (*decryptResponse)(std::string& output, const std::string& input, const std::string& key);
    // DES-EDE3 in ECB mode where the bytes stand, no padding handled.
    bool (*des3EcbDecryptInPlace)(std::string& bytes, const std::string& key);
    // Base64 with characters outside the alphabet skipped.
    bool (*base64Decode)(const std::string& text, std::string& bytes);
    // The MD5 of a file's bytes as lowercase hex; false when it cannot be read.
    bool (*fileMd5Hex)(const std::string& path, std::string& hex);
    // Ed25519 checks of PackageSignature.h, of a file read as a stream and
    // of bytes in memory.
    SignatureCheck (*verifyFileSignature)(const std::string& path, const std::string& signature,
                                          const std::string& keyBase64);
    SignatureCheck (*verifySignature)(const std::string& data, const std::string& signature,
                                      const std::string& keyBase64);
    // False when the text does not parse as a message.
    bool (*parseMime)(const std::string& raw, MimeParts& parts);
};

inline constexpr const char* kCryptoFunctionsEntry = "pelmora_ondemand_crypto_v1";
// DES-EDE3's key and block sizes.
inline constexpr size_t kDes3KeyBytes = 24;
inline constexpr size_t kDes3BlockBytes = 8;

// nullptr when the module cannot be loaded.
const CryptoFunctions* Crypto();
