// The client's on-demand module: each entry hands out one table of what the
// client uses of an outside library. Only the entries are exported.
#include "client/secret_libraries.h"
#include "ondemand/CryptoFunctions.h"
#include "ondemand/CurlLibrary.h"
#include "ondemand/ZipLibrary.h"

#include <cryptopp/base64.h>
#include <cryptopp/des.h>
#include <cryptopp/filters.h>
#include <cryptopp/hex.h>
// Crypto++ declares MD5 in its Weak namespace only when this macro is defined before md5.h is
// included, which FileMd5Hex needs.
#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1
#include <cryptopp/md5.h>
#include <cryptopp/modes.h>
#include <cryptopp/xed25519.h>
#include <mimetic/mimetic.h>

#include <cctype>
#include <fstream>
#include <iterator>

// C linkage keeps each entry's name unmangled, so that it matches the entry strings the headers
// declare, such as "pelmora_ondemand_crypto_v1", and default visibility keeps it exported.
#define ONDEMAND_ENTRY extern "C" __attribute__((visibility("default")))

namespace {

bool DecryptResponse(std::string& output, const std::string& input, const std::string& key) {
    // The key must be exactly 24 bytes, DES-EDE3's key length. Empty input is refused before any
    // decoding.
    if (input.empty() || key.size() != CryptoPP::DES_EDE3::DEFAULT_KEYLENGTH) return false;
    try {
        std::string cipher;
        // The decoder skips characters outside the alphabet (line breaks, spaces).
        CryptoPP::StringSource(input, true, new CryptoPP::Base64Decoder(new CryptoPP::StringSink(cipher)));
        // Only whole 8-byte blocks can be decrypted. For example, 20 decoded bytes are refused
        // here, as is input that decodes to nothing, such as one made only of spaces.
        if (cipher.empty() || cipher.size() % CryptoPP::DES_EDE3::BLOCKSIZE != 0) return false;
        CryptoPP::ECB_Mode<CryptoPP::DES_EDE3>::Decryption decryption(
            reinterpret_cast<const CryptoPP::byte*>(key.data()), key.size());
        std::string plain;
        // The filter strips the PKCS #7 padding and throws when the padding is malformed. The
        // catch below turns that into false.
        CryptoPP::StringSource(cipher, true,
                               new CryptoPP::StreamTransformationFilter(
                                   decryption, new CryptoPP::StringSink(plain),
                                   CryptoPP::BlockPaddingSchemeDef::PKCS_PADDING));
        // The result replaces output only after every step has passed, so output is untouched on
        // any failure.
        output.swap(plain);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool Des3EcbDecryptInPlace(std::string& bytes, const std::string& key) {
    try {
        // The key length is not checked here. A size Crypto++ rejects throws, and the catch
        // returns false.
        CryptoPP::ECB_Mode<CryptoPP::DES_EDE3>::Decryption decryption(
            reinterpret_cast<const CryptoPP::byte*>(key.data()), key.size());
        auto* data = reinterpret_cast<CryptoPP::byte*>(bytes.data());
        decryption.ProcessData(data, data, bytes.size());
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool Base64Decode(const std::string& text, std::string& bytes) {
    try {
        std::string out;
        CryptoPP::StringSource(text, true, new CryptoPP::Base64Decoder(new CryptoPP::StringSink(out)));
        // The bytes are replaced only when decoding did not throw.
        bytes.swap(out);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool FileMd5Hex(const std::string& path, std::string& hex) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    try {
        CryptoPP::Weak::MD5 md5;
        char buffer[65536];
        // The last read stops at end of file with a short count. gcount still hashes those bytes
        // before the stream state ends the loop.
        while (in) {
            in.read(buffer, sizeof(buffer));
            if (in.gcount() > 0)
                md5.Update(reinterpret_cast<const CryptoPP::byte*>(buffer), static_cast<size_t>(in.gcount()));
        }
        // A read error is told apart from the ordinary end of file. An empty file reaches Final
        // with nothing hashed and still yields 32 hex characters.
        if (in.bad()) return false;
        CryptoPP::byte digest[CryptoPP::Weak::MD5::DIGESTSIZE];
        md5.Final(digest);
        std::string text;
        // false selects lowercase hex digits.
        CryptoPP::HexEncoder encoder(new CryptoPP::StringSink(text), false);
        encoder.Put(digest, sizeof(digest));
        encoder.MessageEnd();
        hex.swap(text);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool DecodeKey(const std::string& keyBase64, std::string& raw) {
    if (keyBase64.empty()) return false;
    try {
        // The decoded bytes are appended to raw, so the caller passes an empty string.
        CryptoPP::StringSource source(keyBase64, true, new CryptoPP::Base64Decoder(new CryptoPP::StringSink(raw)));
    } catch (const CryptoPP::Exception&) {
        return false;
    }
    // An Ed25519 public key is 32 bytes. Any other decoded length is BadKey.
    return raw.size() == CryptoPP::ed25519PublicKey::PUBLIC_KEYLENGTH;
}

template <class Check>
SignatureCheck Verify(const std::string& signature, const std::string& keyBase64, Check check) {
    std::string key;
    // The key is checked first, so a bad key is reported even when no signature came with it.
    // Next, an empty signature is NoSignature, and a signature that is not 64 bytes is
    // BadSignature.
    if (!DecodeKey(keyBase64, key)) return SignatureCheck::BadKey;
    if (signature.empty()) return SignatureCheck::NoSignature;
    if (signature.size() != CryptoPP::ed25519PrivateKey::SIGNATURE_LENGTH) return SignatureCheck::BadSignature;
    try {
        CryptoPP::ed25519::Verifier verifier(reinterpret_cast<const CryptoPP::byte*>(key.data()));
        // check gets the ready verifier and the signature bytes. A Crypto++ exception while
        // building or checking counts as Mismatch.
        return check(verifier, reinterpret_cast<const CryptoPP::byte*>(signature.data()));
    } catch (const CryptoPP::Exception&) {
        return SignatureCheck::Mismatch;
    }
}

SignatureCheck CheckFileSignature(const std::string& path, const std::string& signature,
                                   const std::string& keyBase64) {
    return Verify(signature, keyBase64, [&](const CryptoPP::ed25519::Verifier& verifier, const CryptoPP::byte* sig) {
        std::ifstream file(path, std::ios::binary);
        // The file is opened only after the key and the signature have passed, so Unreadable is
        // returned only when both are well formed.
        if (!file) return SignatureCheck::Unreadable;
        // The file is read as a stream, not loaded whole into memory.
        return verifier.VerifyStream(file, sig, signature.size()) ? SignatureCheck::Valid : SignatureCheck::Mismatch;
    });
}

SignatureCheck CheckSignature(const std::string& data, const std::string& signature, const std::string& keyBase64) {
    return Verify(signature, keyBase64, [&](const CryptoPP::ed25519::Verifier& verifier, const CryptoPP::byte* sig) {
        return verifier.VerifyMessage(reinterpret_cast<const CryptoPP::byte*>(data.data()), data.size(), sig,
                                      signature.size())
                   ? SignatureCheck::Valid
                   : SignatureCheck::Mismatch;
    });
}

// The body with its transfer encoding undone (quoted-printable, base64);
// other encodings are kept as they are.
std::string DecodeBody(const mimetic::MimeEntity& entity) {
    const std::string& body = entity.body();
    std::string mechanism = entity.header().contentTransferEncoding().mechanism();
    // The mechanism is lowercased so that "Base64" or "Quoted-Printable" match the names below.
    for (auto& c : mechanism) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string out;
    if (mechanism == "quoted-printable") {
        mimetic::QP::Decoder qp;
        mimetic::decode(body.begin(), body.end(), qp, std::back_inserter(out));
        return out;
    }
    if (mechanism == "base64") {
        mimetic::Base64::Decoder b64;
        mimetic::decode(body.begin(), body.end(), b64, std::back_inserter(out));
        return out;
    }
    // Any other mechanism, or none, returns the body as it was loaded.
    return body;
}

bool ParseMime(const std::string& raw, MimeParts& parts) {
    try {
        mimetic::MimeEntity entity;
        // mimetic may throw types outside std::exception, hence the catch of everything below.
        entity.load(raw.begin(), raw.end());
        const mimetic::Header& header = entity.header();
        MimeParts found;
        found.contentType = header.contentType().str();
        // Missing Subject or Date fields leave empty strings rather than failing the parse.
        found.subject = header.hasField("subject") ? header.field("subject").value() : std::string();
        found.date = header.hasField("date") ? header.field("date").value() : std::string();
        found.body = DecodeBody(entity);
        // parts is assigned only after every field has been read, so on failure it keeps its
        // former contents.
        parts = std::move(found);
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace

ONDEMAND_ENTRY const void* pelmora_ondemand_curl_v1() {
    // The function-local static is built once, even with concurrent first calls. curl_global_init
    // therefore runs exactly once, before the table is first handed out.
    static const CurlLibrary table = [] {
        curl_global_init(CURL_GLOBAL_ALL);
        // Aggregate initialisation is positional: this order must match the field order of
        // CurlLibrary.
        return CurlLibrary{&curl_easy_init,    &curl_easy_cleanup, &curl_easy_setopt,  &curl_easy_perform,
                           &curl_easy_getinfo, &curl_mime_init,    &curl_mime_free,    &curl_mime_addpart,
                           &curl_mime_name,    &curl_mime_filedata, &curl_global_cleanup};
    }();
    return &table;
}

ONDEMAND_ENTRY const void* pelmora_ondemand_zip_v1() {
    // Unlike curl, the zip functions need no global set-up, so the table is plain constant data.
    static const ZipLibrary table{&unzOpen64,          &unzClose,           &unzGetGlobalInfo64,
                                  &unzGoToFirstFile,   &unzGoToNextFile,    &unzGetCurrentFileInfo64,
                                  &unzOpenCurrentFile, &unzReadCurrentFile, &unzCloseCurrentFile};
    return &table;
}

ONDEMAND_ENTRY const void* pelmora_ondemand_crypto_v1() {
    // These pointers fill CryptoFunctions' fields in declaration order. Reordering either side
    // pairs a field with the wrong function.
    static const CryptoFunctions table{&DecryptResponse, &Des3EcbDecryptInPlace, &Base64Decode,  &FileMd5Hex,
                                       &CheckFileSignature, &CheckSignature, &ParseMime};
    return &table;
}

ONDEMAND_ENTRY const void* pelmora_ondemand_secret_v1() {
    // The OpenSSL and libsecret functions are listed positionally, in the order of
    // SecretLibraries' fields.
    static const plat::secret_detail::SecretLibraries table{
        &RAND_bytes,          &EVP_EncodeBlock,        &EVP_DecodeBlock,    &EVP_CIPHER_CTX_new,
        &EVP_CIPHER_CTX_free, &EVP_CIPHER_CTX_ctrl,    &EVP_aes_256_gcm,    &EVP_EncryptInit_ex,
        &EVP_EncryptUpdate,   &EVP_EncryptFinal_ex,    &EVP_DecryptInit_ex, &EVP_DecryptUpdate,
        &EVP_DecryptFinal_ex, &secret_password_lookup_sync, &secret_password_store_sync, &secret_password_free};
    return &table;
}
