#include "services/system/PackageSignature.h"

#include "services/settings/ConfigDb.h"

#include "plat/text.h"

#include <cryptopp/base64.h>
#include <cryptopp/filters.h>
#include <cryptopp/xed25519.h>

#include <fstream>
#include <sstream>

namespace {

bool DecodeKey(const std::string& keyBase64, std::string& raw) {
    if (keyBase64.empty()) return false;
    try {
        CryptoPP::StringSource source(keyBase64, true,
                                      new CryptoPP::Base64Decoder(new CryptoPP::StringSink(raw)));
    } catch (const CryptoPP::Exception&) {
        return false;
    }
    return raw.size() == CryptoPP::ed25519PublicKey::PUBLIC_KEYLENGTH;
}

template <class Check>
SignatureCheck Verify(const std::string& signature, const std::string& keyBase64, Check check) {
    std::string key;
    if (!DecodeKey(keyBase64, key)) return SignatureCheck::BadKey;
    if (signature.empty()) return SignatureCheck::NoSignature;
    if (signature.size() != CryptoPP::ed25519PrivateKey::SIGNATURE_LENGTH) return SignatureCheck::BadSignature;
    try {
        CryptoPP::ed25519::Verifier verifier(reinterpret_cast<const CryptoPP::byte*>(key.data()));
        return check(verifier, reinterpret_cast<const CryptoPP::byte*>(signature.data()));
    } catch (const CryptoPP::Exception&) {
        return SignatureCheck::Mismatch;
    }
}

}  // namespace

std::string PackageVerifyKey() {
    const std::wstring value = GetKeyValue(kPackageVerifyKeySetting, L"");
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
    return Verify(signature, keyBase64, [&](const CryptoPP::ed25519::Verifier& verifier, const CryptoPP::byte* sig) {
        std::ifstream file(path, std::ios::binary);
        if (!file) return SignatureCheck::Unreadable;
        return verifier.VerifyStream(file, sig, signature.size()) ? SignatureCheck::Valid : SignatureCheck::Mismatch;
    });
}

SignatureCheck VerifySignature(const std::string& data, const std::string& signature, const std::string& keyBase64) {
    return Verify(signature, keyBase64, [&](const CryptoPP::ed25519::Verifier& verifier, const CryptoPP::byte* sig) {
        return verifier.VerifyMessage(reinterpret_cast<const CryptoPP::byte*>(data.data()), data.size(), sig,
                                      signature.size())
                   ? SignatureCheck::Valid
                   : SignatureCheck::Mismatch;
    });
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
    return "";
}
