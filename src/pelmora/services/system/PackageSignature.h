// The check that a downloaded package comes from the service: every file the
// client installs or unpacks is published with a detached Ed25519 signature
// beside it ("<path>.sig", 64 bytes), made with the service's signing key;
// the client holds the verifying key.
#pragma once

#include <string>

// The verifying key: the setting, else the built-in key. Base64 of the 32
// bytes of an Ed25519 public key.
inline constexpr const wchar_t* kPackageVerifyKeySetting = L"PackageVerifyKey";
inline constexpr const char* kPackageVerifyKeyDefault = "W/g2juTwxOPBPxOcvncBhJvsCyg8eR1nRimr5jEauQw=";
std::string PackageVerifyKey();

// The address of a file's signature: ".sig" added to the path, the query
// kept ("http://h/a.deb?x=1" -> "http://h/a.deb.sig?x=1").
std::wstring SignatureUrl(const std::wstring& url);

// The largest signature file fetched (a real one is 64 bytes).
inline constexpr size_t kMaxSignatureBytes = 1024;

enum class SignatureCheck {
    Valid,
    NoSignature,   // the service published none for the file
    BadSignature,  // not 64 bytes
    BadKey,        // the verifying key is not a base64 Ed25519 key
    Unreadable,    // the file cannot be read
    Mismatch,      // the signature does not verify: altered, cut short or signed by another key
};

// Checks the file against a detached signature (raw bytes; empty when none
// was published) and a base64 verifying key. The file is read as a stream,
// never whole into memory.
SignatureCheck VerifyFileSignature(const std::string& path, const std::string& signature,
                                   const std::string& keyBase64);
// The same for bytes in memory.
SignatureCheck VerifySignature(const std::string& data, const std::string& signature, const std::string& keyBase64);

// An English line for logs and the user: what was wrong.
const char* SignatureCheckText(SignatureCheck check);
