// The service side of the reply cipher, for the test service and the tests:
// DES-EDE3 in ECB mode with PKCS #7 padding, then Base64 (lines of 72).
#pragma once

#include <cryptopp/base64.h>
#include <cryptopp/des.h>
#include <cryptopp/filters.h>
#include <cryptopp/modes.h>

#include <string>

namespace pelmora_test {

inline std::string EncipherReply(const std::string& plain, const std::string& key, bool lineBreaks = true) {
    CryptoPP::ECB_Mode<CryptoPP::DES_EDE3>::Encryption encryption(
        reinterpret_cast<const CryptoPP::byte*>(key.data()), key.size());
    std::string out;
    CryptoPP::StringSource(plain, true,
                           new CryptoPP::StreamTransformationFilter(
                               encryption, new CryptoPP::Base64Encoder(new CryptoPP::StringSink(out), lineBreaks),
                               CryptoPP::BlockPaddingSchemeDef::PKCS_PADDING));
    return out;
}

// Raw bytes enciphered with no padding scheme (length must be a multiple of 8):
// lets tests build replies whose padding is wrong.
inline std::string EncipherRawBlocks(const std::string& blocks, const std::string& key) {
    CryptoPP::ECB_Mode<CryptoPP::DES_EDE3>::Encryption encryption(
        reinterpret_cast<const CryptoPP::byte*>(key.data()), key.size());
    std::string out;
    CryptoPP::StringSource(blocks, true,
                           new CryptoPP::StreamTransformationFilter(
                               encryption, new CryptoPP::Base64Encoder(new CryptoPP::StringSink(out), false),
                               CryptoPP::BlockPaddingSchemeDef::NO_PADDING));
    return out;
}

inline std::string Base64(const std::string& bytes) {
    std::string out;
    CryptoPP::StringSource(bytes, true, new CryptoPP::Base64Encoder(new CryptoPP::StringSink(out), false));
    return out;
}

}  // namespace pelmora_test
