// The frame shared by every request to the service's web API: URL, common
// query fields, the walk over the API servers fastest first with their delays
// written back, and the deciphering and parsing of replies.
#pragma once

#include "services/api/HttpTransfer.h"

#include <string>
#include <utility>
#include <vector>

namespace UI {
class CXMLNode;
}

inline constexpr const wchar_t* kApiPathWin = L"/Win/1.0/";
inline constexpr const wchar_t* kApiPathAos = L"/AOS/1.0/";

// A request's own fields, in order.
using ApiFields = std::vector<std::pair<std::wstring, std::wstring>>;

// Percent-encodes a form value over its UTF-8 bytes (only A-Z a-z 0-9 - . _ ~ stay).
std::wstring EncodeQueryValue(const std::wstring& value);
// "domain=Pelmora&platform=1&version=2.100000&language=..", the fields, then
// "&rand=N" (0..32767); without common fields only the request's own.
std::wstring BuildApiQuery(const ApiFields& fields, bool commonFields = true);
// A pseudo-random integer from 0 to 32767.
int ApiRand();

// Sends base + path + name + "?" + query (POSTed) to each API server in
// delay order until one answers 200; every attempt's delay is written back.
// False without a transfer when the server list is empty.
bool ApiRequest(const wchar_t* path, const std::wstring& name, const std::wstring& query, ApiResponse& response,
                int timeoutSeconds = 0);

// Base64, then DES-EDE3 in ECB mode with PKCS #7 padding. False (output
// untouched) for an empty input, a key that is not 24 bytes, or input that
// does not decode or decipher.
bool DecryptResponse(std::string& output, const std::string& input, const std::string& key);

// The reply steps: deciphers the body with the configured reply key and
// gives the plain text. False for an empty body or one that does not
// decipher: such a reply never reaches a parser. A body handed over
// (std::move) is deciphered where it stands and left empty, so that a large
// reply is never held twice.
bool DecipherReply(std::string&& body, std::string& text);
bool DecipherReply(const std::string& body, std::string& text);
bool DecipherReply(const std::wstring& body, std::string& text);
// The same with the given reply key (24 bytes).
bool DecipherReply(std::string&& body, std::string& text, const std::string& key);
bool DecipherReply(const std::string& body, std::string& text, const std::string& key);
bool DecipherReply(const std::wstring& body, std::string& text, const std::string& key);

// Cuts the text after the last "</root>" (else after the last '>') and parses
// it; root is the document's first element. False for empty or malformed text.
bool ParseReplyRoot(const std::string& text, UI::CXMLNode& root);

// Integer and boolean readers of reply values (strtol-like; "1"/"on"/"true").
int ReplyInt(const std::wstring& value);
bool ReplyBool(const std::wstring& value);
// Decimal text to double whatever the process locale (leading spaces and a
// '+' skipped, 0 when there is no number).
double ReplyDouble(const std::wstring& value);

// The generic reply <root result="N"/>.
bool ParseResultReply(int& result, const std::string& text);
