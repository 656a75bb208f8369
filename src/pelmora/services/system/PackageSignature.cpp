/*
 * Checks package signatures through the on-demand crypto table, derives a signature's address from
 * a file's URL, and chooses the verifying key. Both verify functions depend on Crypto(), so a
 * check can be Valid only when that table is present.
 */
#include "services/system/PackageSignature.h"

#include "ondemand/CryptoFunctions.h"
#include "services/settings/ConfigDb.h"

#include "plat/text.h"



std::string PackageVerifyKey() {
    const std::wstring value = GetKeyValue(kPackageVerifyKeySetting, L"");
    // An empty setting falls back to the built-in key; a non-empty setting is not checked here.
    return value.empty() ? std::string(kPackageVerifyKeyDefault) : plat::WideToUtf8(value);
}

std::wstring SignatureUrl(const std::wstring& url) {
    // The path ends where the query or the fragment starts.
    const size_t scheme = url.find(L"://");
    const size_t from = scheme == std::wstring::npos ? 0 : scheme + 3;
    const size_t end = url.find_first_of(L"?#", from);
    if (end == std::wstring::npos) return url + L".sig";
    return url.substr(0, end) + L".sig" + url.substr(end);
}

SignatureCheck VerifyFileSignature(const std::string& path, const std::string& signature,
                                   const std::string& keyBase64) {
    const CryptoFunctions* crypto = Crypto();
    // Without the crypto table the result is Mismatch, never Valid.
    return crypto ? crypto->verifyFileSignature(path, signature, keyBase64) : SignatureCheck::Mismatch;
}

SignatureCheck VerifySignature(const std::string& data, const std::string& signature, const std::string& keyBase64) {
    const CryptoFunctions* crypto = Crypto();
    return crypto ? crypto->verifySignature(data, signature, keyBase64) : SignatureCheck::Mismatch;
}

const char* SignatureCheckText(SignatureCheck check) {
    switch (check) {
    case SignatureCheck::Valid: return "the signature verifies";
    case SignatureCheck::NoSignature: return "no signature was published for the file";
    case SignatureCheck::BadSignature: return "the published signature is malformed";
    case SignatureCheck::BadKey: return "the verifying key is not a valid Ed25519 key";
    case SignatureCheck::Unreadable: return "the downloaded file cannot be read";
    case SignatureCheck::Mismatch: return "the signature does not match the file";
    }
    // Reached only for a value outside the enumerators.
    return "";
}
