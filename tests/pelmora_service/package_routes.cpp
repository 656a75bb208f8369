// Routes of the test service that serve packages with their detached
// signatures, signed with the service's test key, and damaged variants for
// the client's check.
#include "test_service.h"

#include <cryptopp/base64.h>
#include <cryptopp/filters.h>
#include <cryptopp/osrng.h>
#include <cryptopp/sha.h>
#include <cryptopp/xed25519.h>
#include <httplib.h>

namespace pelmora_service {

namespace {

// The test keys are fixed: the run command's local default trusts the
// first one through the client's setting.
CryptoPP::ed25519::Signer MakeSigner(const char* phrase) {
    CryptoPP::byte seed[CryptoPP::SHA256::DIGESTSIZE];
    CryptoPP::SHA256().CalculateDigest(seed, reinterpret_cast<const CryptoPP::byte*>(phrase),
                                       std::char_traits<char>::length(phrase));
    return CryptoPP::ed25519::Signer(seed);
}

const CryptoPP::ed25519::Signer& Signer(bool other) {
    static const CryptoPP::ed25519::Signer test = MakeSigner("pelmora local test service signing key");
    static const CryptoPP::ed25519::Signer wrong = MakeSigner("some other signing key");
    return other ? wrong : test;
}

std::string Blob(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7) % 251);
    return bytes;
}

}  // namespace

std::string TestSigningKey() {
    const auto& key = static_cast<const CryptoPP::ed25519PrivateKey&>(Signer(false).GetPrivateKey());
    std::string text;
    CryptoPP::StringSource(key.GetPublicKeyBytePtr(), CryptoPP::ed25519PrivateKey::PUBLIC_KEYLENGTH, true,
                           new CryptoPP::Base64Encoder(new CryptoPP::StringSink(text), false));
    return text;
}

std::string SignAsService(const std::string& data, bool otherKey) {
    CryptoPP::RandomNumberGenerator& rng = CryptoPP::NullRNG();  // Ed25519 signing is deterministic
    const auto& signer = Signer(otherKey);
    std::string signature(signer.MaxSignatureLength(), '\0');
    signature.resize(signer.SignMessage(rng, reinterpret_cast<const CryptoPP::byte*>(data.data()), data.size(),
                                        reinterpret_cast<CryptoPP::byte*>(signature.data())));
    return signature;
}

void TestService::InstallPackageRoutes(httplib::Server& server) {
    // GET /download/NAME and /download/NAME.sig: a file posted by a test, or
    // blob?size=N (the blob bytes). damage=flip serves the file with one
    // byte changed, =truncate its first half, both beside the intact file's
    // signature; =nosig publishes no signature; =sigdown fails the signature's request with 503; =otherkey signs with a key
    // that nobody trusts.
    server.Get(R"(/download/([^/]+))", [this](const httplib::Request& req, httplib::Response& res) {
        Record(req);
        if (!Gate(res)) return;
        std::string name = req.matches[1];
        const bool signature = name.size() > 4 && name.compare(name.size() - 4, 4, ".sig") == 0;
        if (signature) name.resize(name.size() - 4);
        std::string body;
        {
            std::lock_guard<std::mutex> guard(lock_);
            auto it = files_.find(name);
            if (it != files_.end()) body = it->second;
            else if (name == "blob") body = Blob(std::stoul("0" + req.get_param_value("size")));
            else {
                res.status = 404;
                return;
            }
        }
        const std::string damage = req.get_param_value("damage");
        if (signature) {
            if (damage == "nosig") {
                res.status = 404;
                return;
            }
            if (damage == "sigdown") {
                res.status = 503;
                return;
            }
            res.set_content(SignAsService(body, damage == "otherkey"), "application/octet-stream");
            return;
        }
        if (damage == "flip" && !body.empty()) body[body.size() / 2] ^= 0x01;
        if (damage == "truncate") body.resize(body.size() / 2);
        res.set_content(body, "application/octet-stream");
    });
    server.Post("/_test/file", [this](const httplib::Request& req, httplib::Response& res) {
        const std::string name = req.get_param_value("name");
        if (name.empty() || name.find('/') != std::string::npos) {
            res.status = 400;
            return;
        }
        // The content in the request's body (any size: a real package), or
        // for a small file in the content parameter.
        std::lock_guard<std::mutex> guard(lock_);
        files_[name] = req.has_param("content") ? req.get_param_value("content") : req.body;
        res.status = 200;
    });
}

}  // namespace pelmora_service
